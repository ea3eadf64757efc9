// The thank-you note after a feedback was sent: pops in like every dialog
// and closes itself two seconds after it was shown.
#pragma once

#include "BaseDialog.h"
#include "GReaderUtils.h"

namespace kavrel2048 {

class ThankDialog : public CusttomDialog {
public:
    static constexpr float kCloseDelay = 2.f;

    static ThankDialog* create();
    // The caller shows it; the close timer starts once it is on the stage.
    static ThankDialog* dialog();

    void initialize() override;
};

KAVREL_DECLARE_LOADER(ThankDialog)

}  // namespace kavrel2048
