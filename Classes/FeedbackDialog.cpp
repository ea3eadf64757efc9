#include "FeedbackDialog.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>

#include "AnalyticManager.h"
#include "BaseScreen.h"
#include "Bridge.h"
#include "OrientationManager.h"
#include "Setting.h"
#include "SoundManager.h"
#include "ThankDialog.h"
#include "engine/core/Log.h"
#include "engine/core/Saturate.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Device.h"
#include "engine/ui/Scale9Sprite.h"
#include "platform/AppConfig.h"

namespace kavrel2048 {
namespace {

const char* const kFont = "fonts/UTM AVO.TTF";
const float kFontSize = 14.f;
const char* const kErrorTitle = "Send feedback error.";
const char* const kFailTitle = "Send feedback fail.";

#ifdef __ANDROID__
const char* const kOsName = "Android";
#else
// Reported by each build that does not define __ANDROID__.
const char* const kOsName = "Linux";
#endif

std::string millisecondsSinceEpoch() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The text as a quoted JSON string: quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

// --- ValidateUtils -----------------------------------------------------------

bool ValidateUtils::isCharacter(char c) {
    // The cast makes bytes from 0x80 up negative whether or not plain char is signed, so the bytes
    // of accented UTF-8 letters fall outside both ranges.
    signed char s = static_cast<signed char>(c);
    return (s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z');
}

bool ValidateUtils::isNumber(char c) {
    signed char s = static_cast<signed char>(c);
    return s >= '0' && s <= '9';
}

bool ValidateUtils::isValidEmailAddress(const char* text) {
    if (!text || !isCharacter(text[0])) return false;
    std::string value(text);
    if (value.size() <= 4) return false;
    size_t at = value.rfind('@');
    size_t dot = value.rfind('.');
    if (at == std::string::npos || dot == std::string::npos) return false;
    return at < dot && dot < value.size() - 1;
}

// --- FeedbackDialog ----------------------------------------------------------

FeedbackDialog* FeedbackDialog::dialog() {
    KAVREL_LOG_CALL();
    // Gives null when the loaded layout's root is of another type.
    return dynamic_cast<FeedbackDialog*>(GReaderUtils::openNode("FeedbackDialog"));
}

FeedbackDialog* FeedbackDialog::create() {
    return engine::initAutoreleased(new (std::nothrow) FeedbackDialog());
}

// The reply callback holds a plain pointer to this dialog, so requests still under way must be
// cancelled before the object goes.
FeedbackDialog::~FeedbackDialog() { engine::HttpClient::getInstance()->cancelForOwner(getObjectId()); }

bool FeedbackDialog::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (CusttomDialog::onAssignMember(target, memberName, node)) return true;
    if (target != this) return false;
    const char* callback = "FeedbackDialog::onAssignMember";
    if (memberName == "emailNode") {
        emailNode = node;
        if (!emailNode) logMissingMember(__FILE__, callback, __LINE__);
        return true;
    }
    if (memberName == "feedbackNode") {
        feedbackNode = node;
        if (!feedbackNode) logMissingMember(__FILE__, callback, __LINE__);
        return true;
    }
    if (memberName == "btnSend") {
        btnSend = dynamic_cast<engine::ui::ControlButton*>(node);
        if (!btnSend) logMissingMember(__FILE__, callback, __LINE__);
        return true;
    }
    if (memberName == "btnCountryLookup") {
        btnCountryLookup = dynamic_cast<engine::ui::ControlButton*>(node);
        if (!btnCountryLookup) logMissingMember(__FILE__, callback, __LINE__);
        return true;
    }
    return false;
}

engine::ui::EditBox* FeedbackDialog::makeBox(engine::Node* holder, const std::string& frame,
                                             const std::string& placeholder,
                                             engine::ui::EditBox::InputMode mode, const char* name) {
    if (!holder) return nullptr;
    // Clears the holder first, so running initialize again replaces the box and doesn't stack a
    // second one on top.
    holder->removeAllChildren();
    const engine::Size& size = holder->getContentSize();
    engine::ui::EditBox* box =
        engine::ui::EditBox::create(size, engine::ui::Scale9Sprite::createWithSpriteFrameName(frame));
    box->setName(name);
    box->setFont(kFont, kFontSize);
    box->setPlaceholderFont(kFont, kFontSize);
    box->setFontColor(engine::Color3B::BLACK);
    box->setPlaceholderFontColor(engine::Color3B::BLACK);
    box->setPlaceHolder(placeholder);
    box->setInputMode(mode);
    // Makes this dialog receive the editing callbacks that lock and unlock rotation.
    box->setDelegate(this);
    box->setVisible(true);
    holder->addChild(box);
    box->setContentSize(size);
    box->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    box->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
    box->setColor(engine::Color3B::WHITE);
    return box;
}

void FeedbackDialog::initialize() {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("OpenFeedback");
    using Mode = engine::ui::EditBox::InputMode;
    emailBox = makeBox(emailNode, "email-bg.png", "Email:", Mode::EmailAddress, "emailBox");
    feedbackBox = makeBox(feedbackNode, "feedback-bg.png", "Your feedback.", Mode::Any, "feedbackBox");
    if (btnSend) {
        btnSend->removeTargetWithActionForControlEvents(this, engine::ui::ControlEvent::TouchUpInside);
        btnSend->addTargetWithActionForControlEvents(
            this,
            [this](engine::Ref* sender, engine::ui::ControlEvent event) { onSendClicked(sender, event); },
            engine::ui::ControlEvent::TouchUpInside);
    }
    if (btnCountryLookup) {
        btnCountryLookup->removeTargetWithActionForControlEvents(this,
                                                                 engine::ui::ControlEvent::TouchUpInside);
        btnCountryLookup->addTargetWithActionForControlEvents(
            this,
            [this](engine::Ref*, engine::ui::ControlEvent) {
                // The packager's choice is not the player's to undo here.
                if (Setting::packagerChoseGeoLookup()) return;
                Setting::setPlayerGeoLookup(!Setting::usesGeoLookup());
                showCountryLookup();
                // Asked now, so the record this form sends already has it.
                if (Setting::usesGeoLookup()) Setting::getInstance()->getCountry();
            },
            engine::ui::ControlEvent::TouchUpInside);
        showCountryLookup();
    }
}

void FeedbackDialog::showCountryLookup() {
    if (!btnCountryLookup) return;
    btnCountryLookup->setTitleForState(
        Setting::usesGeoLookup() ? "COUNTRY LOOKUP: ON" : "COUNTRY LOOKUP: OFF",
        engine::ui::ControlState::Normal);
    btnCountryLookup->setEnabled(!Setting::packagerChoseGeoLookup());
}

void FeedbackDialog::onExit() {
    KAVREL_LOG_CALL();
    CusttomDialog::onExit();
    engine::HttpClient::getInstance()->cancelForOwner(getObjectId());
}

// Rotation stays locked while a box is being edited; editBoxEditingDidEnd and editBoxReturn both
// release it, so whichever comes first ends the lock.
void FeedbackDialog::editBoxEditingDidBegin(engine::ui::EditBox*) {
    KAVREL_LOG_CALL();
    OrientationManager::getInstance()->setCanRotate(false);
}

void FeedbackDialog::editBoxEditingDidEnd(engine::ui::EditBox*) {
    KAVREL_LOG_CALL();
    OrientationManager::getInstance()->setCanRotate(true);
}

void FeedbackDialog::editBoxReturn(engine::ui::EditBox*) {
    KAVREL_LOG_CALL();
    OrientationManager::getInstance()->setCanRotate(true);
}

std::string FeedbackDialog::buildRecord(const std::string& email, const std::string& feedback) {
    // The stored choice is the player's to edit; it must not overflow here.
    int rating =
        engine::saturatingAdd(engine::Settings::getInstance()->getIntegerForKey("KEY_STAR_RATE", 1), 1);
    const std::string country = Bridge::getCountry();
    // The server's reader was written against this exact text, spacing included
    // ("country" has no blank after its colon); only the values vary. The
    // rating is a number and an unknown country is null, so that neither
    // reads as something the player said.
    const std::pair<const char*, std::string> fields[] = {
        {"{\"email\": ", jsonString(email)},
        {", \"rating\": ", std::to_string(rating)},
        {", \"feedback\": ", jsonString(feedback)},
        {", \"os\": ", jsonString(kOsName)},
        {", \"osVersion\": ", jsonString(Bridge::getCurrentDeviceVersion())},
        {", \"device\": ", jsonString(Bridge::getCurrentDevice())},
        {", \"version\": ", jsonString(Bridge::appVersion())},
        {", \"timestamp\": ", jsonString(millisecondsSinceEpoch())},
        {", \"country\":", country.empty() ? "null" : jsonString(country)},
        {", \"packageName\": ", jsonString(platform::AppConfig::get().packageId)},
        {", \"projectName\": ", jsonString("2048 Kavrel")},
    };
    std::string record;
    for (const auto& field : fields) {
        record += field.first;
        record += field.second;
    }
    record += "}";
    return record;
}

void FeedbackDialog::onSendClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    // A box that was never made reads as empty text and so fails the checks below.
    std::string email = emailBox ? emailBox->getText() : std::string();
    std::string feedback = feedbackBox ? feedbackBox->getText() : std::string();
    if (!ValidateUtils::isValidEmailAddress(email.c_str())) {
        engine::Device::showMessageBox(kErrorTitle, "Email wrong format");
        return;
    }
    if (feedback.empty()) {
        engine::Device::showMessageBox(kErrorTitle, "Feedback content is empty");
        return;
    }
    if (platform::AppConfig::get().offline) {
        // The form keeps its texts for a later run that may send them.
        engine::Device::showMessageBox("Send feedback fail.", platform::AppConfig::offlineMessage());
        return;
    }

    engine::HttpRequest request;
    request.method = engine::HttpMethod::Post;
    request.url = platform::AppConfig::get().feedbackUrl + "/api/feedback";
    request.headers.push_back("Content-Type:application/json; charset=utf-8");
    request.body = buildRecord(email, feedback);
    // Must be the same id that onExit and the destructor pass to cancelForOwner, or the request
    // would outlive the dialog its callback points to.
    request.owner = getObjectId();
    request.callback = [this](const engine::HttpResponse& response) { onReply(response); };
    engine::HttpClient::getInstance()->send(std::move(request));
}

void FeedbackDialog::onReply(const engine::HttpResponse& response) {
    if (closing_) return;
    if (!response.succeeded) {
        engine::log("Error: %s", response.errorText.c_str());
        // The transfer library's words stay in the log; the player gets plain ones.
        if (engine::isUnreachable(response))
            engine::Device::showMessageBox(
                kFailTitle, platform::unreachableNotice(platform::AppConfig::get().networkName,
                                                        platform::AppConfig::get().feedbackUrl));
        else
            engine::Device::showMessageBox(kFailTitle, "Error: " + response.errorText);
        return;
    }
    AnalyticManager::LogEvent("SendFeedback");
    engine::log("Success to send feedback");
    closing_ = true;
    addActionHideEnd([] {
        if (ThankDialog* thanks = ThankDialog::dialog()) thanks->show();
    });
    hide();
}

}  // namespace kavrel2048
