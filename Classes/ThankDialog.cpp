#include "ThankDialog.h"

#include <new>

#include "engine/actions/Action.h"
#include "engine/core/Log.h"

namespace kavrel2048 {

ThankDialog* ThankDialog::create() { return engine::initAutoreleased(new (std::nothrow) ThankDialog()); }

ThankDialog* ThankDialog::dialog() {
    KAVREL_LOG_CALL();
    auto* dialog = dynamic_cast<ThankDialog*>(GReaderUtils::openNode("ThankDialog"));
    if (!dialog) return nullptr;
    // Actions of a node off the stage wait, so the delay counts from show().
    dialog->runAction(engine::Sequence::create(engine::DelayTime::create(kCloseDelay),
                                               engine::CallFunc::create([dialog] { dialog->hide(); })));
    return dialog;
}

void ThankDialog::initialize() { KAVREL_LOG_CALL(); }

}  // namespace kavrel2048
