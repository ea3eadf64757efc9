#include "MessageBoxLayer.h"

#include <algorithm>
#include <new>

#include "SoundManager.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/Scale9Sprite.h"

namespace kavrel2048 {
namespace {

// The list sits inside a function so that it is created at its first use. Boxes are appended as
// they enter the stage, which makes the last entry the top one.
std::vector<MessageBoxLayer*>& boxes() {
    static std::vector<MessageBoxLayer*> open;
    return open;
}

const engine::Color4B kTitleColour(150, 78, 38, 255);
const engine::Color4B kTextColour(60, 40, 20, 255);
constexpr float kPadding = 22.f;
constexpr float kGap = 14.f;

}  // namespace

void MessageBoxLayer::install() {
    engine::Device::setMessageBoxHandler(
        [](const std::string& title, const std::string& text) { show(title, text); });
}

const std::vector<MessageBoxLayer*>& MessageBoxLayer::openBoxes() { return boxes(); }

MessageBoxLayer* MessageBoxLayer::top() { return boxes().empty() ? nullptr : boxes().back(); }

// The returned box belongs to the scene, not to the caller. Null comes back both when no scene is
// running and when the box could not be built.
MessageBoxLayer* MessageBoxLayer::show(const std::string& title, const std::string& text) {
    engine::Director* director = engine::Director::getInstance();
    engine::Scene* scene = director->getRunningScene();
    if (!scene) {
        engine::log("MessageBoxLayer: no screen to show \"%s\" on", title.c_str());
        return nullptr;
    }
    auto* box = engine::initAutoreleased(new (std::nothrow) MessageBoxLayer(), title, text);
    if (!box) return nullptr;
    // On the stage, it counts as open (onEnter).
    scene->addChild(box, kZOrder);
    return box;
}

bool MessageBoxLayer::init(const std::string& title, const std::string& text) {
    if (!BaseNode::init()) return false;
    title_ = title;
    text_ = text;
    setName("messageBox");
    dim_ = engine::LayerColor::create(engine::Color4B(0, 0, 0, 150));
    panel_ = engine::ui::Scale9Sprite::createWithSpriteFrameName("dialog_bg.png");
    titleLabel_ =
        engine::Label::createWithTTF(title, "UTM AVOBOLD.TTF", 22, engine::Size(),
                                     engine::TextHAlignment::Center, engine::TextVAlignment::Center);
    textLabel_ = engine::Label::createWithTTF(text, "UTM AVO.TTF", 16, engine::Size(),
                                              engine::TextHAlignment::Center, engine::TextVAlignment::Center);
    okButton_ = engine::ui::Button::create("main_btn.png");
    // All five parts are checked before any is attached. Later code, onChangeOrientation above
    // all, uses them without null checks and relies on this.
    if (!dim_ || !panel_ || !titleLabel_ || !textLabel_ || !okButton_) {
        engine::logWarning("MessageBoxLayer: the message box's pictures or fonts are missing");
        return false;
    }
    addChild(dim_, 0);
    addChild(panel_, 1);
    titleLabel_->setName("messageBoxTitle");
    titleLabel_->setTextColor(kTitleColour);
    panel_->addChild(titleLabel_, 1);
    textLabel_->setName("messageBoxText");
    textLabel_->setTextColor(kTextColour);
    panel_->addChild(textLabel_, 1);
    okButton_->setName("messageBoxOk");
    // The caption is optional: without it the box still opens, with a plain button that works as
    // usual.
    if (engine::Label* caption = engine::Label::createWithTTF("OK", "UTM AVOBOLD.TTF", 18)) {
        engine::Size size = okButton_->getContentSize();
        caption->setTextColor(engine::Color4B(252, 228, 154, 255));
        caption->enableShadow(engine::Color4B::BLACK, engine::Size(1, -1), 0);
        caption->setPosition(size.width / 2.f, size.height / 2.f);
        okButton_->addChild(caption);
    }
    okButton_->addClickEventListener([this](engine::ui::Button*) {
        SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
        close();
    });
    panel_->addChild(okButton_, 1);

    // Modal: every touch that misses the OK button stops here.
    auto* listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // Returning true claims the touch, and together with swallowing this keeps it from reaching
    // the dialogs and the scene below.
    listener->onTouchBegan = [](engine::Touch*, engine::EventCustom*) { return true; };
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                                  this);
    // Called last because it measures and places the parts created above.
    onChangeOrientation();
    return true;
}

// Sizes the panel to its text. The dimming layer covers the whole window, while the panel is
// centred in the visible area, hence the added origin.
void MessageBoxLayer::onChangeOrientation() {
    engine::Director* director = engine::Director::getInstance();
    const engine::Size visible = director->getVisibleSize();
    const engine::Vec2 origin = director->getVisibleOrigin();
    setContentSize(director->getWinSize());
    dim_->setContentSize(director->getWinSize());

    // The panel takes 86% of the visible width, up to 380. A visible width of 360 gives 309.6; a
    // width of 500 would give 430 and is cut to 380, leaving 336 for text inside the padding.
    const float width = std::min(visible.width * 0.86f, 380.f);
    const float inner = width - 2 * kPadding;
    // The line widths must be set before the heights are read, because wrapping changes how tall
    // the labels are.
    titleLabel_->setMaxLineWidth(inner);
    textLabel_->setMaxLineWidth(inner);
    const float titleHeight = titleLabel_->getContentSize().height;
    const float textHeight = textLabel_->getContentSize().height;
    const float buttonHeight = okButton_->getContentSize().height;
    // With a title 26 high, text 40 and a button 50, this gives 22 + 26 + 14 + 40 + 14 + 50 + 22 =
    // 188.
    const float height = kPadding + titleHeight + kGap + textHeight + kGap + buttonHeight + kPadding;
    panel_->setContentSize(engine::Size(width, height));
    panel_->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    panel_->setPosition(origin + engine::Vec2(visible.width / 2.f, visible.height / 2.f));

    // y is the centre of the current label, counted from the panel's bottom edge. In the 188 high
    // example the title sits at 153, the text at 106 and the button at 47, which leaves a gap of
    // 14 between neighbours.
    float y = height - kPadding - titleHeight / 2.f;
    titleLabel_->setPosition(width / 2.f, y);
    y -= titleHeight / 2.f + kGap + textHeight / 2.f;
    textLabel_->setPosition(width / 2.f, y);
    okButton_->setPosition(width / 2.f, kPadding + buttonHeight / 2.f);
    engine::markSceneDirty();
}

// Closing twice does nothing the second time. The flag also stops onEnter from listing a closed
// box again.
void MessageBoxLayer::close() {
    if (closed_) return;
    closed_ = true;
    // Removal may drop the last reference to the box while this method is still running, so a
    // counted one is held until it returns.
    engine::RefPtr<MessageBoxLayer> keep(this);
    forget();
    removeFromParentAndCleanup(true);
}

// Harmless when the box is not listed, so close, onExit and the destructor can each call it
// without checking.
void MessageBoxLayer::forget() {
    auto& open = boxes();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void MessageBoxLayer::onEnter() {
    BaseNode::onEnter();
    // Back on the stage with its scene (a screen pushed over it was left).
    auto& open = boxes();
    // The search keeps a box from being listed twice.
    if (!closed_ && std::find(open.begin(), open.end(), this) == open.end()) open.push_back(this);
}

void MessageBoxLayer::onExit() {
    // Gone with its scene: no longer a box the keys can close.
    forget();
    BaseNode::onExit();
}

MessageBoxLayer::~MessageBoxLayer() { forget(); }

}  // namespace kavrel2048
