#include "ScoreScene.h"

#include <new>
#include <vector>

#include "AnalyticManager.h"
#include "FacebookHandler.h"
#include "FeedbackDialog.h"
#include "MainPlayScene.h"
#include "Network.h"
#include "OrientationManager.h"
#include "PlaySession.h"
#include "PlayTarget.h"
#include "SoundManager.h"
#include "StatisticScreen.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/RenderTexture.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "engine/ui/ImageButton.h"
#include "platform/Advertising.h"

using namespace engine;
using kavrel2048::OrientationManager;
using kavrel2048::OrientationType;
using kavrel2048::SoundId;
using kavrel2048::SoundManager;

namespace {

const char* const kShareKey = "Key_part_img_Share_gameover";
const char* const kShotFile = "scoreshot.png";
constexpr int kShareEventPriority = 10001;
constexpr float kEnterTime = 0.75f;
constexpr float kLeaveTime = 1.25f;
constexpr float kShareRetryDelay = 0.2f;

// Shares at once when logged in; otherwise starts a login and the share is
// retried on "reshare".
void shareOnSocialNetwork(const std::string& path) {
    kavrel2048::FacebookHandler::getInstance()->shareScreenshot(path);
}

float scaleForWindow(const Size& win) {
    // Guards the divisions below against an empty window.
    if (win.width <= 0 || win.height <= 0) return 1.4f;
    int tall = static_cast<int>(win.height / win.width * 100.f);
    int wide = static_cast<int>(win.width / win.height * 100.f);
    // Compares the ratio as a whole percentage in both directions, so a turned window gives the
    // same answer. 1024 x 768 gives wide = 133 and the scale 1.0; 1280 x 720 gives wide = 177 and
    // tall = 56, hence 1.4.
    return tall == 133 || wide == 133 ? 1.0f : 1.4f;
}

void playTouch() { SoundManager::getInstance()->playSound(SoundId::ButtonTouch); }

}  // namespace

ScoreScene* ScoreScene::create() { return engine::initAutoreleased(new (std::nothrow) ScoreScene()); }

ScoreScene::~ScoreScene() {
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    // The callbacks hold a raw this, so the listeners must not outlast the scene. Either may be
    // null, because init can return before creating them.
    if (reshareListener_) dispatcher->removeEventListener(reshareListener_.get());
    if (reshareFailListener_) dispatcher->removeEventListener(reshareFailListener_.get());
}

bool ScoreScene::init() {
    if (!Node::init()) return false;
    isBusy = false;

    dimSprite = Sprite::create();
    dimSprite->setName("dimSprite");
    dimSprite->setColor(Color3B(0, 0, 0));
    dimSprite->setOpacity(210);
    addChild(dimSprite, 0);

    uiScale = scaleForWindow(Director::getInstance()->getWinSize());

    gameOverBoard = Sprite::createWithSpriteFrameName("score_board.png");
    if (!gameOverBoard) return false;
    gameOverBoard->setName("gameOverBoard");
    gameOverBoard->setScale(uiScale);

    finalScoreLabel = Label::createWithTTF("0", "UTM AVOBOLD.TTF", 50);
    if (!finalScoreLabel) return false;
    finalScoreLabel->setName("finalScoreLabel");
    finalScoreLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
    finalScoreLabel->setTextColor(Color4B(220, 162, 112, 255));
    finalScoreLabel->enableShadow(Color4B(0, 0, 0, 255), Size(2, -2), 0);
    Size board = gameOverBoard->getContentSize();
    finalScoreLabel->setPosition(board.width / 2.f, board.height / 2.f);
    gameOverBoard->addChild(finalScoreLabel);
    addChild(gameOverBoard, 1);

    keepButton = makeButton("keep.png", "keepButton", &ScoreScene::ResumeCB);
    rateButton = makeButton("rate_btn.png", "rateButton", &ScoreScene::RateCB);
    statisticButton = makeButton("statistic_btn.png", "statisticButton", &ScoreScene::StatCB);
    shareButton = makeButton("share_btn.png", "shareButton", &ScoreScene::ShareCB);
    // SetupUI below uses all four buttons without checking them, so a missing one has to end init
    // here.
    if (!keepButton || !rateButton || !statisticButton || !shareButton) return false;

    SetupEventListener();
    SetupUI();

    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    reshareListener_ = EventListenerCustom::create("reshare", [this](EventCustom*) { reShareIMG(); });
    reshareFailListener_ =
        EventListenerCustom::create("reshareLoginFail", [this](EventCustom*) { reShareIMGFail(); });
    dispatcher->addEventListenerWithFixedPriority(reshareListener_.get(), kShareEventPriority);
    dispatcher->addEventListenerWithFixedPriority(reshareFailListener_.get(), kShareEventPriority);

    isSharePending = false;
    return true;
}

ui::ImageButton* ScoreScene::makeButton(const char* frame, const char* name,
                                        void (ScoreScene::*handler)(Ref*)) {
    ui::ImageButton* button = ui::ImageButton::create(frame);
    if (!button) return nullptr;
    button->setName(name);
    button->setPressedActionEnabled(true);
    // The member pointer is bound to this scene here, so one helper serves all four callbacks.
    button->addClickEventListener([this, handler](Ref* sender) { (this->*handler)(sender); });
    button->setScale(uiScale);
    addChild(button, 1);
    return button;
}

void ScoreScene::initialize() { KAVREL_LOG_CALL(); }

void ScoreScene::onChangeOrientation() {
    KAVREL_LOG_CALL();
    SetupUI();
}

void ScoreScene::onEnter() {
    BaseNode::onEnter();
    if (auto* screen = dynamic_cast<kavrel2048::BaseNode*>(getParent()))
        if (kavrel2048::PlayTarget* play = screen->playTarget())
            finalScoreLabel->setString(std::to_string(play->playSession().board.score));
}

void ScoreScene::SetupEventListener() {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // Returning true claims the touch, which together with swallowing keeps it from the board
    // underneath.
    listener->onTouchBegan = [](Touch*, EventCustom*) { return true; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
}

void ScoreScene::SetupUI() {
    KAVREL_LOG_CALL();
    // Both animations run on this node and reach the sprites through TargetedAction, so this one
    // call halts every moving part. It also discards their closing callbacks, which is why the end
    // of this method does that work itself.
    stopAllActions();
    Size visible = Director::getInstance()->getVisibleSize();
    float w = visible.width, h = visible.height;
    dimSprite->setTextureRect(Rect(0, 0, w, h));
    dimSprite->setPosition(w / 2.f, h / 2.f);

    // The exit may have been cut short half-way through its shrink.
    gameOverBoard->setScale(uiScale);
    for (ui::ImageButton* b : {keepButton, rateButton, statisticButton, shareButton}) b->setScale(uiScale);

    bool landscape = OrientationManager::getInstance()->getOrientation() == OrientationType::Landscape;
    gameOverBoard->setPosition(w / 2.f, (landscape ? 0.665f : 0.658f) * h);
    keepButton->setPosition(w / 2.f, (landscape ? 0.4f : 0.455f) * h);
    statisticButton->setPosition(w / 2.f, (landscape ? 0.24f : 0.327f) * h);

    // The two outer buttons sit at equal distances from statisticButton, derived from the unscaled
    // widths. With k = 200 and s = 100 the distance is 139 - 50 = 89, so they stand at row.x - 89
    // and row.x + 89.
    float k = keepButton->getContentSize().width;
    float s = statisticButton->getContentSize().width;
    Vec2 row = statisticButton->getPosition();
    rateButton->setPosition(row.x - 1.39f * k / 2.f + s / 2.f, row.y);
    shareButton->setPosition(row.x + 1.39f * k / 2.f - s / 2.f, row.y);

    // Stopping the actions above cut off the end of an entrance or exit;
    // finish it here so the screen keeps answering.
    if (motion_ == Motion::Entering) finishEntrance();
    // finishEntrance has already set motion_ to None, so a cut-off entrance does not fall into
    // this branch. During init motion_ is None too, and neither branch runs.
    if (motion_ == Motion::Leaving) startNewGame();
}

void ScoreScene::DoAnimation() {
    KAVREL_LOG_CALL();
    isBusy = true;
    motion_ = Motion::Entering;
    dimSprite->setVisible(false);

    float h = Director::getInstance()->getVisibleSize().height;
    // The resting places are read before anything is moved, since they are the targets of the
    // moves below. Reading them later would give the off-screen starting points.
    float boardY = gameOverBoard->getPositionY();
    float keepX = keepButton->getPositionX();
    float rowY = shareButton->getPositionY();

    gameOverBoard->setPositionY(h + gameOverBoard->getContentSize().height);
    keepButton->setPositionX(-keepButton->getContentSize().width);
    float below = -rateButton->getContentSize().height;
    // The three buttons share one row, so one starting height below the screen and one target,
    // rowY, serve them all.
    for (ui::ImageButton* b : {rateButton, statisticButton, shareButton}) b->setPositionY(below);

    auto rise = [rowY](ui::ImageButton* b, float wait) -> FiniteTimeAction* {
        FiniteTimeAction* move =
            EaseBackOut::create(MoveTo::create(kEnterTime, Vec2(b->getPositionX(), rowY)));
        // The wait is put in front of the move, so the buttons arrive one after another. The last
        // one lands after 0.2 + 0.75 = 0.95 seconds, and that sets the length of the whole
        // entrance.
        if (wait > 0) move = Sequence::create(DelayTime::create(wait), move);
        return TargetedAction::create(b, move);
    };
    std::vector<FiniteTimeAction*> parts = {
        TargetedAction::create(gameOverBoard, EaseSineIn::create(MoveTo::create(
                                                  kEnterTime, Vec2(gameOverBoard->getPositionX(), boardY)))),
        TargetedAction::create(keepButton, EaseSineIn::create(MoveTo::create(
                                               kEnterTime, Vec2(keepX, keepButton->getPositionY())))),
        rise(rateButton, 0.f),
        rise(statisticButton, 0.1f),
        rise(shareButton, 0.2f),
    };
    // The callback follows the Spawn, which ends with its longest part, so the buttons do not
    // answer before the last one is in place.
    runAction(Sequence::create(Spawn::create(parts), CallFunc::create([this] { finishEntrance(); })));
}

void ScoreScene::finishEntrance() {
    motion_ = Motion::None;
    isBusy = false;
    dimSprite->setVisible(true);
}

void ScoreScene::ResumeCB(Ref*) {
    if (isBusy) return;
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("KeepGoing");
    playTouch();
    platform::Advertising::showFullScreen();
    // Set before the exit starts, so a second tap on any button is ignored while the pieces leave.
    // finishEntrance is the only later step that clears it, and the exit does not go there.
    isBusy = true;
    motion_ = Motion::Leaving;

    float w = Director::getInstance()->getVisibleSize().width;
    // Moves a button down by its own height above the bottom edge plus its size. From y = 300 with
    // a height of 100 the move is -400 and ends at y = -100. rateButton and statisticButton stand
    // in the same row and use the same offset.
    Vec2 away(0, -shareButton->getPositionY() - shareButton->getContentSize().height);
    std::vector<FiniteTimeAction*> parts = {
        TargetedAction::create(gameOverBoard, ScaleTo::create(kLeaveTime, 0.f)),
        TargetedAction::create(
            keepButton,
            MoveBy::create(kLeaveTime,
                           Vec2(w / 2.f + keepButton->getContentSize().width * keepButton->getScale(), 0))),
        TargetedAction::create(shareButton, MoveBy::create(kLeaveTime, away)),
        TargetedAction::create(rateButton, MoveBy::create(kLeaveTime, away)),
        TargetedAction::create(statisticButton, MoveBy::create(kLeaveTime, away)),
    };
    runAction(Sequence::create(EaseBackIn::create(Spawn::create(parts)),
                               CallFunc::create([this] { startNewGame(); })));
}

void ScoreScene::startNewGame() {
    // Both the end of the exit and a turn of the device during it lead here.
    if (newGameStarted_) return;
    // Set before the scene is replaced, so a further call returns above and only one new game is
    // created.
    newGameStarted_ = true;
    motion_ = Motion::None;
    if (Scene* scene = MainPlayScene::createScene(false)) Director::getInstance()->replaceScene(scene);
}

void ScoreScene::RateCB(Ref*) {
    if (isBusy) return;
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("Feedback");
    playTouch();
    if (kavrel2048::FeedbackDialog* dialog = kavrel2048::FeedbackDialog::dialog()) dialog->show();
}

void ScoreScene::StatCB(Ref*) {
    if (isBusy) return;
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("OpenStatistic");
    playTouch();
    // Pushed rather than replaced, so this screen stays on the stack and comes back when the
    // statistics close.
    if (Scene* scene = kavrel2048::StatisticScreen::scene()) Director::getInstance()->pushScene(scene);
}

void ScoreScene::ShareCB(Ref*) {
    if (isBusy) return;
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("Share");
    playTouch();
    CaptureScreenshot();
}

void ScoreScene::CaptureScreenshot() {
    KAVREL_LOG_CALL();
    if (!Network::isNetworkAvailable()) {
        Network::showNoNetworkAlert();
        return;
    }
    boardPosition = gameOverBoard->getPosition();
    Size size = gameOverBoard->getContentSize();
    int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    std::string path = FileUtils::getInstance()->writableFilePath(kShotFile);

    bool saved = false;
    RenderTexture* target = RenderTexture::create(static_cast<float>(width), static_cast<float>(height));
    if (target) {
        // The picture's origin is the world origin, so centre the board there.
        Node* parent = gameOverBoard->getParent();
        gameOverBoard->setPosition(parent->convertToNodeSpace(Vec2(width / 2.f, height / 2.f)));
        saved = target->render(gameOverBoard) && target->saveToFile(path, engine::PngChannels::Rgb);
    }
    gameOverBoard->setVisible(false);
    if (!saved) {
        Device::showMessageBox("Alert", "Capture screenshot fail, please try again");
        gameOverBoard->setVisible(true);
        gameOverBoard->setPosition(boardPosition);
        return;
    }
    AfterCaptured(target, path);
}

void ScoreScene::AfterCaptured(RenderTexture*, const std::string& path) {
    KAVREL_LOG_CALL();
    shareOnSocialNetwork(path);
    // The retry reads the path back from the settings under this key, so its timer needs to
    // capture nothing from the scene.
    Settings::getInstance()->setStringForKey(kShareKey, path);
    Settings::getInstance()->flush();
    isSharePending = true;
    gameOverBoard->setVisible(true);
    gameOverBoard->setPosition(boardPosition);
}

void ScoreScene::reShareIMG() {
    KAVREL_LOG_CALL();
    if (!isSharePending) return;
    // Cleared before the timer is set, so a second "reshare" event does not send the same picture
    // again. A new capture sets it once more.
    isSharePending = false;
    // A timer rather than an action: a turn of the device stops the screen's actions.
    scheduleOnce([](float) { shareOnSocialNetwork(Settings::getInstance()->getStringForKey(kShareKey, "")); },
                 kShareRetryDelay, "reshare");
}

void ScoreScene::reShareIMGFail() {
    KAVREL_LOG_CALL();
    // A later "reshare" event, from a login made for another purpose, then no longer sends this
    // picture.
    isSharePending = false;
}
