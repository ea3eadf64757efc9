#include "PlayAssistant.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KeyboardControl.h"
#include "PlaySession.h"
#include "PlayTarget.h"
#include "SoundManager.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/InputRouter.h"
#include "engine/events/Touch.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/Image.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Button.h"

namespace kavrel2048 {
namespace {

double thinkMs = 2.0;
bool answerByNextFrame = false;
constexpr int kArrowPixels = 256;
const char* const kArrowKey = "generated:hint-arrow";

// Inside the arrow that points right, in a unit square (y down).
bool insideArrow(float x, float y) {
    const float shaftTop = 0.38f, shaftBottom = 0.62f, headStart = 0.5f, tip = 0.92f;
    if (x >= 0.1f && x <= headStart && y >= shaftTop && y <= shaftBottom) return true;
    if (x < headStart || x > tip) return false;
    const float half = 0.38f * (tip - x) / (tip - headStart);
    return std::fabs(y - 0.5f) <= half;
}

// The arrow is drawn here rather than shipped: a light fill with a dark
// rim, four by four samples a pixel for smooth edges.
engine::Texture* arrowTexture() {
    engine::TextureCache* cache = engine::TextureCache::getInstance();
    if (engine::Texture* made = cache->getTextureForKey(kArrowKey)) return made;
    engine::Image image(kArrowPixels, kArrowPixels);
    const float rim = 0.035f;
    for (int py = 0; py < kArrowPixels; ++py)
        for (int px = 0; px < kArrowPixels; ++px) {
            int fill = 0, edge = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    float x = (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / 4.f) / kArrowPixels;
                    float y = (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / 4.f) / kArrowPixels;
                    bool in = insideArrow(x, y);
                    bool deep = insideArrow(x - rim, y) && insideArrow(x + rim, y) &&
                                insideArrow(x, y - rim) && insideArrow(x, y + rim);
                    fill += in && deep;
                    edge += in && !deep;
                }
            uint8_t* p = image.pixel(px, py);
            const float f = static_cast<float>(fill), e = static_cast<float>(edge), n = f + e;
            if (n == 0) continue;
            p[0] = static_cast<uint8_t>((f * 255.f + e * 110.f) / n);
            p[1] = static_cast<uint8_t>((f * 236.f + e * 60.f) / n);
            p[2] = static_cast<uint8_t>((f * 170.f + e * 20.f) / n);
            p[3] = static_cast<uint8_t>(255.f * n / 16.f);
        }
    return cache->addImage(image, kArrowKey);
}

// Clockwise degrees from the right-pointing arrow.
float rotationFor(Direction d) {
    switch (d) {
        case Direction::Right:
            return 0.f;
        case Direction::Down:
            return 90.f;
        case Direction::Left:
            return 180.f;
        case Direction::Up:
            break;
    }
    return 270.f;
}

}  // namespace

PlayAssistant* PlayAssistant::create(PlayTarget* play) {
    return engine::initAutoreleased(new (std::nothrow) PlayAssistant(), play);
}

PlayAssistant* PlayAssistant::of(const engine::Node* play) {
    return play ? dynamic_cast<PlayAssistant*>(play->getChildByName(kName)) : nullptr;
}

void PlayAssistant::setThinkMs(double ms) { thinkMs = ms; }
void PlayAssistant::setAnswerByNextFrame(bool wait) { answerByNextFrame = wait; }

bool PlayAssistant::init(PlayTarget* play) {
    if (!Node::init() || !play || !play->boardPicture()) return false;
    play_ = play;
    setName(kName);
    advisor_ = std::make_unique<MoveAdvisor>(solver::SpawnRules::game());

    if (engine::Texture* texture = arrowTexture()) {
        arrow_ = engine::Sprite::createWithTexture(texture);
        if (arrow_) {
            arrow_->setName("hintArrow");
            arrow_->setVisible(false);
            arrow_->setOpacity(225);
            // Over the tiles, which are the board picture's children too.
            play->boardPicture()->addChild(arrow_, 50);
        }
    }
    if (!arrow_) engine::log("PlayAssistant: no hint arrow can be drawn; the hint shows nothing");

    button_ = engine::ui::Button::create("main_btn.png");
    if (button_) {
        button_->setName("hintButton");
        if (engine::Label* caption = engine::Label::createWithTTF("HINT", "UTM AVO.TTF", 16)) {
            const engine::Size size = button_->getContentSize();
            caption->setPosition(size.width / 2.f, size.height / 2.f);
            caption->setTextColor(engine::Color4B(252, 228, 154, 255));
            button_->addChild(caption);
        }
        button_->addClickEventListener([this](engine::ui::Button*) {
            SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
            requestHint();
        });
        play->playView()->addChild(button_, 0);
    }
    play->playView()->addChild(this);
    layout();
    return true;
}

PlayAssistant::~PlayAssistant() = default;

void PlayAssistant::onEnter() {
    Node::onEnter();
    // Before the scene's own listeners, and never claiming the touch: it
    // only notices that the player touched the screen.
    touchWatch_ = engine::EventListenerTouchOneByOne::create();
    touchWatch_->onTouchBegan = [this](engine::Touch* touch, engine::EventCustom*) {
        if (touch->getId() != engine::InputRouter::kKeyTouchId) handBack();
        return false;
    };
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(touchWatch_,
                                                                                             -10);
    schedule([this](float) { step(); }, 0.f, "PlayAssistant::step");
}

void PlayAssistant::onExit() {
    if (touchWatch_) engine::Director::getInstance()->getEventDispatcher()->removeEventListener(touchWatch_);
    touchWatch_ = nullptr;
    autoplay_ = false;
    Node::onExit();
}

void PlayAssistant::layout() {
    if (!button_ || !play_) return;
    engine::Size visible = engine::Director::getInstance()->getVisibleSize();
    engine::Node* board = play_->boardPicture();
    const engine::Size boardSize = board->getContentSize();
    const float scale = 0.8f;
    button_->setScale(scale);
    const engine::Size button = button_->getContentSize() * scale;
    const float boardBottom = board->getPositionY() - boardSize.height * board->getScaleY() / 2.f;
    const float boardRight = board->getPositionX() + boardSize.width * board->getScaleX() / 2.f;
    if (visible.height >= visible.width) {
        // Under the board, at its right edge.
        button_->setPosition(boardRight - button.width / 2.f,
                             std::max(button.height / 2.f + 4.f, boardBottom - button.height * 0.75f));
    } else {
        // Right of the board, level with its bottom edge.
        const float x =
            std::min((boardRight + visible.width) / 2.f, visible.width - button.width / 2.f - 4.f);
        button_->setPosition(x, boardBottom + button.height / 2.f);
    }
    if (arrow_) {
        arrow_->setPosition(boardSize.width / 2.f, boardSize.height / 2.f);
        const float arrowWidth = arrow_->getContentSize().width;
        if (arrowWidth > 0) arrow_->setScale(boardSize.width * 0.6f / arrowWidth);
    }
}

solver::Bits PlayAssistant::boardBits() const { return bitsOf(play_->playSession().board); }

void PlayAssistant::requestHint() {
    // A search under way answers first; its board is this one or it is dropped.
    if (waiting_ || play_->playSession().over || play_->isMoving()) return;
    ask(false);
}

void PlayAssistant::toggleAutoplay() {
    if (autoplay_) {
        handBack();
        return;
    }
    if (play_->playSession().over) return;
    autoplay_ = true;
    showArrow(std::nullopt);
    engine::log("PlayAssistant: the solver plays");
}

void PlayAssistant::handBack() {
    if (!autoplay_) return;
    autoplay_ = false;
    engine::log("PlayAssistant: the player plays");
}

void PlayAssistant::ask(bool forAutoplay) {
    const solver::Bits asked = boardBits();
    waiting_ = true;
    advisor_->ask(asked, thinkMs, [this, asked, forAutoplay](std::optional<Direction> move) {
        answered(asked, forAutoplay, move);
    });
}

void PlayAssistant::answered(solver::Bits asked, bool forAutoplay, std::optional<Direction> move) {
    waiting_ = false;
    // The board moved on while the search ran: the answer is about a board
    // that is gone.
    if (asked != boardBits() || play_->isMoving()) return;
    if (!forAutoplay) {
        hintBoard_ = asked;
        showArrow(move);
        return;
    }
    if (!autoplay_ || !move || KeyboardControl::activeBoard() != play_) return;
    play_->MarkSolverPlayed();
    play_->playMove(*move);
}

void PlayAssistant::showArrow(std::optional<Direction> d) {
    hint_ = d;
    if (!arrow_) return;
    if (d) arrow_->setRotation(rotationFor(*d));
    if (arrow_->isVisible() != d.has_value()) {
        arrow_->setVisible(d.has_value());
        engine::markSceneDirty();
    }
}

void PlayAssistant::step() {
    // Frames stepped by a script or a test take no real time: without this
    // an answer would land after an unknown number of them.
    if (waiting_ && answerByNextFrame) advisor_->waitForAnswer();
    if (hint_ && boardBits() != hintBoard_) showArrow(std::nullopt);
    if (!autoplay_) return;
    if (play_->playSession().over) {
        handBack();
        return;
    }
    if (waiting_ || play_->isMoving() || KeyboardControl::getInstance()->isMoveBusy()) return;
    if (KeyboardControl::activeBoard() != play_) return;
    ask(true);
}

}  // namespace kavrel2048
