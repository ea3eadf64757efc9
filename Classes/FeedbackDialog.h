// The feedback form: an e-mail address and a free text, sent with the star
// rating and device facts as one JSON record to the feedback server.
#pragma once

#include <string>

#include "BaseDialog.h"
#include "GReaderUtils.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/EditBox.h"

namespace engine {
struct HttpResponse;
}

namespace kavrel2048 {

// Character tests on bytes taken as signed, so non-ASCII bytes are never letters.
class ValidateUtils {
public:
    static bool isCharacter(char c);
    static bool isNumber(char c);
    // Deliberately loose: starts with a letter, more than four bytes, and the
    // last '.' comes after the last '@' without ending the text.
    static bool isValidEmailAddress(const char* text);
};

class FeedbackDialog : public CusttomDialog, public engine::ui::EditBoxDelegate {
public:
    static FeedbackDialog* dialog();
    static FeedbackDialog* create();
    ~FeedbackDialog() override;

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    void onExit() override;

    void editBoxEditingDidBegin(engine::ui::EditBox* box) override;
    void editBoxEditingDidEnd(engine::ui::EditBox* box) override;
    void editBoxReturn(engine::ui::EditBox* box) override;

    void onSendClicked(engine::Ref* sender, engine::ui::ControlEvent controlEvent);
    void showCountryLookup();

    // The request body for these texts, with the rating, device facts and time filled in.
    static std::string buildRecord(const std::string& email, const std::string& feedback);

    engine::ui::EditBox* emailBox = nullptr;
    engine::ui::EditBox* feedbackBox = nullptr;
    engine::Node* emailNode = nullptr;
    engine::Node* feedbackNode = nullptr;
    engine::ui::ControlButton* btnSend = nullptr;
    // Turns the online country lookup on and off; its title says which.
    engine::ui::ControlButton* btnCountryLookup = nullptr;

protected:
    FeedbackDialog() = default;

private:
    void onReply(const engine::HttpResponse& response);
    engine::ui::EditBox* makeBox(engine::Node* holder, const std::string& frame,
                                 const std::string& placeholder, engine::ui::EditBox::InputMode mode,
                                 const char* name);

    // Set once a send has succeeded: the dialog is on its way out, and a
    // reply to an earlier second tap must not close it twice.
    bool closing_ = false;
};

KAVREL_DECLARE_LOADER(FeedbackDialog)

}  // namespace kavrel2048
