#include "MainPlayScene.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>

#include "AnalyticManager.h"
#include "BestBoard.h"
#include "CongratScene.h"
#include "FacebookHandler.h"
#include "FriendInfo.h"
#include "FriendManager.h"
#include "GUtils.h"
#include "KeyboardControl.h"
#include "MenuDialog.h"
#include "Network.h"
#include "ObjectT.h"
#include "OrientationManager.h"
#include "PlayAssistant.h"
#include "PlayServiceHandler.h"
#include "ResultManager.h"
#include "ScoreScene.h"
#include "SoundManager.h"
#include "StoredGame.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/FileUtils.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Button.h"

using namespace engine;
using kavrel2048::OrientationManager;
using kavrel2048::OrientationType;
using kavrel2048::SoundId;
using kavrel2048::SoundManager;

namespace {
// How long after the start of a move afterMove() runs. Until then the numbers on the board are
// ahead of the pictures.
constexpr float kMoveTime = 0.175f;
constexpr float kSwipeThreshold = 50.f;
const char* const kLeaderboard = "high_score";
const Color3B kScoreColour(252, 228, 154);

Settings* settings() { return Settings::getInstance(); }

// The saved game's keys live with the saved game; the scene reaches them
// through the settings store.
kavrel2048::SettingsStore store() { return kavrel2048::SettingsStore(*settings()); }

std::string goalText(int goal) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "YOUR NEXT GOAL IS TO GET THE %i TILE!", goal);
    return buf;
}

// Hangs the shadow behind its owner, with k as the height of its centre as a share of the owner's
// height. Without the picture the owner simply has no shadow.
Sprite* addShadow(Node* owner, float k) {
    Sprite* shadow = Sprite::createWithSpriteFrameName("shadow.png");
    if (!shadow) return nullptr;
    Size size = owner->getContentSize();
    shadow->setPosition(size.width / 2.f, size.height * k);
    owner->addChild(shadow, -1);
    return shadow;
}

// Returns null only when the button's own picture is missing. A missing caption leaves a blank
// button that still works.
ui::Button* makeButton(const char* caption, const std::string& name, std::function<void()> onClick) {
    ui::Button* button = ui::Button::create("main_btn.png");
    if (!button) return nullptr;
    button->setName(name);
    if (Sprite* text = Sprite::createWithSpriteFrameName(caption)) {
        Size size = button->getContentSize();
        text->setPosition(size.width / 2.f, size.height / 2.f);
        button->addChild(text);
    }
    addShadow(button, 0.375f);
    button->addClickEventListener([onClick](ui::Button*) { onClick(); });
    return button;
}
}  // namespace

Scene* MainPlayScene::createScene(bool restore) {
    Scene* scene = Scene::create();
    MainPlayScene* layer = create(restore);
    // A failed init() gives a null layer, and the caller then gets no scene at all.
    if (!scene || !layer) return nullptr;
    layer->setName("MainScene");
    scene->addChild(layer);
    return scene;
}

MainPlayScene* MainPlayScene::create(bool restore) {
    return engine::initAutoreleased(new (std::nothrow) MainPlayScene(), restore);
}

bool MainPlayScene::init(bool restore) {
    if (!Node::init()) return false;
    takeBack_ = [this](ObjectT* tile) { retireTile(tile); };
    setContentSize(Director::getInstance()->getWinSize());

    backgroundSprite = Sprite::create("background.jpg");
    logoSprite = Sprite::createWithSpriteFrameName("logo-with-rope.png");
    scoreBoard = Sprite::createWithSpriteFrameName("board.png");
    bestBoard = Sprite::createWithSpriteFrameName("board.png");
    gameBoard = Sprite::create("game_board.png");
    if (!backgroundSprite || !logoSprite || !scoreBoard || !bestBoard || !gameBoard) {
        log("MainPlayScene: the play screen's pictures are missing");
        return false;
    }
    backgroundSprite->setName("backgroundSprite");
    addChild(backgroundSprite, -1);

    logoSprite->setName("logoSprite");
    logoSprite->setAnchorPoint(Vec2(0.f, 1.f));
    addShadow(logoSprite, 0.125f);
    addChild(logoSprite, 0);

    auto makePanel = [](Sprite* panel, const char* title, Label*& label, const char* labelName,
                        float shadowK) {
        Size size = panel->getContentSize();
        if (Sprite* caption = Sprite::createWithSpriteFrameName(title)) {
            caption->setPosition(size.width / 2.f, size.height * 0.725f);
            panel->addChild(caption);
        }
        label = Label::createWithTTF("0", "UTM AVO.TTF", 18);
        // Without its font the panel shows no number; the game still plays.
        if (!label) {
            log("MainPlayScene: no %s without its font", labelName);
            addShadow(panel, shadowK);
            return;
        }
        label->setName(labelName);
        label->setTextColor(Color4B(kScoreColour));
        label->enableShadow(Color4B::BLACK, Size(2, -2), 0);
        label->setPosition(size.width * 0.485f, size.height * 0.465f);
        panel->addChild(label);
        addShadow(panel, shadowK);
    };
    scoreBoard->setName("scoreBoard");
    makePanel(scoreBoard, "score_text.png", scoreLabel, "scoreLabel", 0.15f);
    addChild(scoreBoard, 1);
    bestBoard->setName("bestBoard");
    makePanel(bestBoard, "best_text.png", bestLabel, "bestLabel", 0.25f);
    addChild(bestBoard, 1);

    menuButton = makeButton("menu_text.png", "menuButton", [this] { cbMenuClick(); });
    leaderboardButton =
        makeButton("leaderboard_text.png", "leaderboardButton", [this] { cbLeaderboardClick(); });
    if (!menuButton || !leaderboardButton) return false;
    addChild(menuButton, 0);
    addChild(leaderboardButton, 0);

    goalLabel = Label::createWithTTF(goalText(16), "UTM ERICSSON CAPITAL.TTF", 12, Size(),
                                     TextHAlignment::Center, TextVAlignment::Center);
    if (goalLabel) {
        goalLabel->setName("goalLabel");
        goalLabel->setTextColor(Color4B(253, 230, 161, 255));
        addChild(goalLabel, 0);
    } else {
        log("MainPlayScene: no goal line without its font");
    }

    gameBoard->setName("gameBoard");
    addChild(gameBoard, -1);

    for (int i = 0; i < 16; ++i) {
        Sprite* placeholder = Sprite::createWithSpriteFrameName("placeholder.png");
        if (!placeholder) return false;
        placeholder->setName("placeholder");
        placeholder->setColor(Color3B::BLACK);
        placeholder->setOpacity(180);
        gameBoard->addChild(placeholder);
        placeholders.push_back(placeholder);
    }

    Size boardSize = gameBoard->getContentSize();
    Size cell = placeholders[0]->getContentSize();
    float x0 = boardSize.width * 0.1586f;
    float y0 = boardSize.height * 0.8473f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            cellPositions[r][c] = Vec2(x0 + c * cell.width * 1.16f, y0 - r * cell.height * 1.16f);
            placeholders[r * 4 + c]->setPosition(cellPositions[r][c]);
        }

    SetupUI();
    SetupEventListener();
    kavrel2048::PlayAssistant::create(this);
    resumeToConfirm = restore && kavrel2048::SavedGame::isStored(store());
    SetupValueDefault(restore);
    return true;
}

// Starts the clock, which adds play time once a second, and for a resumed game the delayed check
// that stores it again.
void MainPlayScene::onEnter() {
    BaseNode::onEnter();
    addEventListener("evenhideMenu", [this](EventCustom*) {
        if (menuDialog) menuDialog->hide();
    });
    schedule([this](float dt) { updateGameTime(dt); }, 1.0f, "MainPlayScene::updateGameTime");
    if (resumeToConfirm)
        scheduleOnce([this](float) { confirmResumedGame(); }, kResumeConfirmDelay,
                     "MainPlayScene::confirmResumedGame");
}

void MainPlayScene::onExit() {
    // The kept move must be dropped first, since clearing the busy flag would play it on a scene
    // that is leaving.
    kavrel2048::KeyboardControl::getInstance()->dropPendingMove();
    setInputBusy(false);
    BaseNode::onExit();
}

void MainPlayScene::onEnterTransitionDidFinish() {
    BaseNode::onEnterTransitionDidFinish();
    readBestScore();
}

// The best score is read from the settings again whenever the scene goes on after a pause, so the
// label shows what is stored now.
void MainPlayScene::resume() {
    Node::resume();
    readBestScore();
}

void MainPlayScene::readBestScore() {
    session.best = kavrel2048::SavedGame::readBest(store());
    if (bestLabel) bestLabel->setString(std::to_string(session.best));
}

void MainPlayScene::initialize() { KAVREL_LOG_CALL(); }

void MainPlayScene::onChangeOrientation() {
    KAVREL_LOG_CALL();
    SetupUI();
}

void MainPlayScene::SetupUI() {
    Size visible = Director::getInstance()->getVisibleSize();
    float w = visible.width, h = visible.height;
    setContentSize(Director::getInstance()->getWinSize());
    backgroundSprite->setPosition(w / 2.f, h / 2.f);
    backgroundSprite->setScale(kavrel2048::GUtils::getBackgroundScale(backgroundSprite->getContentSize()));

    if (OrientationManager::getInstance()->getOrientation() == OrientationType::Portrait) {
        backgroundSprite->setRotation(0.f);
        logoSprite->setScale(1.0f);
        logoSprite->setPosition(w * 0.047f, h);
        scoreBoard->setPosition(w * 0.655f, h * 0.9175f);
        bestBoard->setPosition(w * 0.862f, h * 0.9175f);
        menuButton->setPosition(w * 0.655f, h * 0.8285f);
        leaderboardButton->setPosition(w * 0.862f, h * 0.8285f);
        if (goalLabel) {
            goalLabel->setTTF("UTM ERICSSON CAPITAL.TTF", 12);
            goalLabel->setAnchorPoint(Vec2(0.f, 0.5f));
            goalLabel->setMaxLineWidth(w);
            goalLabel->setPosition(w * 0.0475f, h * 0.775f);
        }
        gameBoard->setPosition(w * 0.505f, h * 0.4f);

        // Tall screens: the logo reaches down past the buttons, and the goal
        // line moves into the space between the buttons and the board.
        float logoHeight = logoSprite->getContentSize().height;
        float logoBottom = h - logoHeight;
        float buttonsBottom = menuButton->getPositionY() - menuButton->getContentSize().height / 2.f;
        if (buttonsBottom < logoBottom)
            logoSprite->setScale((logoHeight + (logoBottom - buttonsBottom)) / logoHeight + 0.05f);
        float boardTop = gameBoard->getPositionY() + gameBoard->getContentSize().height / 2.f;
        float gap = buttonsBottom - boardTop;
        if (goalLabel && gap > gameBoard->getContentSize().height * 0.2f) {
            goalLabel->setPositionY(boardTop + gap / 2.f);
            goalLabel->setTTF("UTM ERICSSON CAPITAL.TTF", 24);
        }
    } else {
        logoSprite->setScale(1.0f);
        logoSprite->setPosition(w * 0.12f - logoSprite->getContentSize().width / 2.f, h);
        backgroundSprite->setRotation(-90.f);
        scoreBoard->setPosition(w * 0.12f, h * 0.45f);
        bestBoard->setPosition(w * 0.12f, h * 0.29f);
        menuButton->setPosition(w * 0.12f, h * 0.17f);
        leaderboardButton->setPosition(w * 0.12f, h * 0.092f);
        if (goalLabel) {
            goalLabel->setTTF("UTM ERICSSON CAPITAL.TTF", 12);
            goalLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
            goalLabel->setMaxLineWidth(w * 0.1855f);
            goalLabel->setPosition(w * 0.12f, h * 0.625f);
        }
        gameBoard->setPosition(w * 0.608f, h * 0.496f);
    }
    if (auto* assistant = kavrel2048::PlayAssistant::of(this)) assistant->layout();
}

// The listener is tied to this node's place in the scene graph, and a touch it accepts goes no
// further.
void MainPlayScene::SetupEventListener() {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* touch, EventCustom*) { return onTouchBegan(touch); };
    listener->onTouchMoved = [this](Touch* touch, EventCustom*) { onTouchMoved(touch); };
    listener->onTouchEnded = [this](Touch* touch, EventCustom*) { onTouchEnded(touch); };
    // A touch taken away (focus lost, a dialog pausing the board) must not leave swipes blocked.
    listener->onTouchCancelled = [this](Touch* touch, EventCustom*) { onTouchEnded(touch); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
}

bool MainPlayScene::onTouchBegan(Touch* touch) {
    // Refused until the touch that made the last move has ended.
    if (isTouchUsed) return false;
    touchStart = touch->getLocation();
    // Clears the merge marks of the last move, so the checks and the slide of this swipe start
    // with none.
    SetMergedArrayDefault();
    return true;
}

void MainPlayScene::onTouchMoved(Touch* touch) {
    if (isTouchUsed) return;
    Vec2 p = touch->getLocation();
    float dx = std::abs(p.x - touchStart.x);
    float dy = std::abs(p.y - touchStart.y);
    if (!(dx > kSwipeThreshold || dy > kSwipeThreshold)) return;
    using kavrel2048::Direction;
    if (dx < dy)
        tryMove(p.y > touchStart.y ? Direction::Up : Direction::Down);
    else
        tryMove(p.x < touchStart.x ? Direction::Left : Direction::Right);
}

void MainPlayScene::onTouchEnded(Touch*) { isTouchUsed = false; }

bool MainPlayScene::tryMove(kavrel2048::Direction d) {
    if (isRunning || session.over || !session.board.canSlide(d)) return false;
    move(d);
    return true;
}

bool MainPlayScene::playMove(kavrel2048::Direction d) {
    // As a touch: refused while a finger still holds the board after its
    // move, clears the merge marks, moves, and is over at once.
    if (isTouchUsed) return false;
    SetMergedArrayDefault();
    bool moved = tryMove(d);
    isTouchUsed = false;
    return moved;
}

void MainPlayScene::SetScore(int value) {
    kavrel2048::SettingsStore settingsStore = store();
    kavrel2048::SavedGame::writeScore(settingsStore, value);
    bool& isScoreChanged = session.board.scoreChanged;
    if (!scoreLabel) {
        isScoreChanged = false;
        return;
    }
    scoreLabel->setString(std::to_string(value));
    if (!isScoreChanged) return;
    isScoreChanged = false;
    std::vector<FiniteTimeAction*> steps;
    for (int i = 0; i < scoreLabel->getStringLength(); ++i) {
        Sprite* letter = scoreLabel->getLetter(i);
        if (!letter) continue;
        letter->setColor(kScoreColour);
        steps.push_back(
            TargetedAction::create(letter, Sequence::create(EaseSineIn::create(ScaleTo::create(0.085f, 1.5f)),
                                                            ScaleTo::create(0.085f, 1.0f))));
    }
    if (!steps.empty()) runAction(Sequence::create(steps));
}

void MainPlayScene::SetBestScore(int best) {
    if (bestLabel) bestLabel->setString(std::to_string(best));
    kavrel2048::SettingsStore settingsStore = store();
    kavrel2048::SavedGame::writeBest(settingsStore, best);
    const int submitted = handBestOr(best);
    auto* friends = kavrel2048::FriendManager::getInstance();
    kavrel2048::FriendInfo* me = session.solverPlayed ? nullptr : friends->getMe();
    if (me) {
        friends->updateMe(submitted);
        kavrel2048::FacebookHandler::getInstance()->submit(me);
    }
    if (isBestPending && !bestLabel) isBestPending = false;
    if (isBestPending) {
        isBestPending = false;
        Vec2 p = bestLabel->getPosition();
        float drop = bestBoard->getContentSize().height * 0.35f;
        auto* up = EaseSineIn::create(
            Spawn::create(MoveTo::create(1.5f, p - Vec2(0, drop)), ScaleTo::create(1.5f, 1.75f)));
        bestLabel->runAction(Sequence::create(
            {up, DelayTime::create(0.5f), RotateBy::create(0.05f, -12), RotateBy::create(0.05f, 24),
             RotateBy::create(0.05f, -24), RotateBy::create(0.05f, 24), RotateBy::create(0.05f, -24),
             RotateBy::create(0.05f, 24), RotateBy::create(0.05f, -12), DelayTime::create(0.5f),
             Spawn::create(MoveTo::create(0.5f, p), ScaleTo::create(0.5f, 1.0f))}));
    }
    auto* services = kavrel2048::PlayServiceHandler::getInstance();
    if (!session.solverPlayed && services->isConnected()) services->submitScore(kLeaderboard, submitted);
}

void MainPlayScene::cbMenuClick() {
    AnalyticManager::LogEvent("OpenMenu");
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    // The pointer stays set while the menu is open, which is how onBackKey() knows not to open a
    // second one.
    menuDialog = kavrel2048::MenuDialog::dialog();
    if (!menuDialog) return;
    // The dialog is gone once it has closed; forget it then.
    menuDialog->addActionHideEnd([this] { menuDialog = nullptr; });
    menuDialog->show();
}

void MainPlayScene::cbLeaderboardClick() {
    AnalyticManager::LogEvent("OpenLeaderboard");
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    // Signing in without a network would only end in a failure box later.
    if (!Network::isNetworkAvailable()) {
        Network::showNoNetworkAlert();
        return;
    }
    auto* services = kavrel2048::PlayServiceHandler::getInstance();
    if (!services->isConnected()) services->signin();
    if (services->isConnected()) {
        services->submitScore(kLeaderboard, HandBestScore());
        services->showLeaderboard(kLeaderboard);
    }
}

Node* MainPlayScene::overlay() const {
    for (Node* child : getChildren())
        if (dynamic_cast<ScoreScene*>(child) || dynamic_cast<CongratScene*>(child)) return child;
    return nullptr;
}

bool MainPlayScene::onBackKey() {
    // False tells the caller that the key did nothing here, because an overlay or the menu has the
    // screen.
    if (hasOverlay() || menuDialog) return false;
    cbMenuClick();
    return true;
}

// ---------------------------------------------------------------- undo

bool MainPlayScene::Undo() {
    if (!CanUndo()) return false;
    KAVREL_LOG_CALL();
    session.undo();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (tiles[r][c]) retireTile(tiles[r][c]);
            tiles[r][c] = nullptr;
        }
    absorbedTiles.clear();
    // No action is being stepped here, so they can be used again at once.
    spareRetiredTiles();
    showTiles();
    SetScore(session.board.score);
    if (goalLabel) goalLabel->setString(goalText(session.board.goal));
    // The best score and the result store keep what the undone move gave them.
    SaveGameState();
    return true;
}

// ---------------------------------------------------------------- board model

namespace {
// As many as can be on the board: more spare tiles would never be used.
constexpr size_t kMaxSpareTiles = 16;
}  // namespace

// Takes a tile off the board and keeps it for later use. At most 16 are held over both lists; one
// beyond that is released when this call ends.
void MainPlayScene::retireTile(ObjectT* tile) {
    // Holds the tile while it leaves its parent, whose reference may be the last one.
    RefPtr<ObjectT> keep(tile);
    tile->removeFromParentAndCleanup(true);
    if (spareTiles.size() + retiredTiles.size() < kMaxSpareTiles) retiredTiles.push_back(std::move(keep));
}

// Retired tiles wait in a list of their own because one may be retired while its action is still
// being stepped. Call this only where no tile action is running, as at the start of a move.
void MainPlayScene::spareRetiredTiles() {
    for (RefPtr<ObjectT>& tile : retiredTiles) spareTiles.push_back(std::move(tile));
    retiredTiles.clear();
}

// Returns a tile without a lasting owner, so the caller has to add it to a parent at once. A used
// tile is reset first; a new one is created when none is spare.
ObjectT* MainPlayScene::takeTile() {
    if (spareTiles.empty()) return ObjectT::create(this);
    RefPtr<ObjectT> tile = std::move(spareTiles.back());
    spareTiles.pop_back();
    tile->Reset();
    // The board holds it from here; the pool's hold ends with this call.
    tile->retain();
    tile->autorelease();
    return tile.get();
}

void MainPlayScene::placeTile(int row, int column, int value) {
    ObjectT* tile = takeTile();
    if (!tile) {
        log("MainPlayScene: cannot create a tile");
        session.board.cells[row][column] = value;
        return;
    }
    tile->setName("tile");
    gameBoard->addChild(tile);
    tile->spawnCell = {static_cast<float>(row), static_cast<float>(column)};
    tiles[row][column] = tile;
    session.board.cells[row][column] = value;
    tile->setPosition(cellPositions[row][column]);
    tile->SetType(value, false);
}

void MainPlayScene::AddElement() {
    std::optional<kavrel2048::Board::Spawn> spawn = session.spawn(std::rand);
    if (!spawn) {
        log("MainPlayScene: no empty cell for a new tile; none is added");
        return;
    }
    placeTile(spawn->cell.row, spawn->cell.column, spawn->value);
}

void MainPlayScene::AddElement(int row, int column, int value) {
    // Zero stands for an empty cell, so callers can pass a whole stored board through here.
    if (value == 0) return;
    placeTile(row, column, value);
}

// Moves the tile nodes as the board reports its cells moving.
class MainPlayScene::TileMirror : public kavrel2048::MoveObserver {
public:
    explicit TileMirror(MainPlayScene& scene) : scene_(scene) {}

    void shifted(kavrel2048::Cell from, kavrel2048::Cell to) override {
        // A reference to the slot, so that setting it to null below empties the cell the tile came
        // from.
        ObjectT*& tile = scene_.tiles[from.row][from.column];
        if (!tile) return;
        tile->destination = {static_cast<float>(to.row), static_cast<float>(to.column)};
        // The target slot is simply overwritten, so the board must report its shifts in an order
        // in which that cell is already free.
        scene_.tiles[to.row][to.column] = tile;
        tile = nullptr;
    }
    void mergedInto(kavrel2048::Cell into, kavrel2048::Cell from) override {
        ObjectT*& tile = scene_.tiles[from.row][from.column];
        if (!tile) return;
        // The tile that stays keeps its slot, while this one leaves the grid and travels to the
        // same cell. When 2 2 slides left with column 1 merging into column 0, the tile from
        // column 1 is absorbed.
        tile->isAbsorbed = true;
        tile->destination = {static_cast<float>(into.row), static_cast<float>(into.column)};
        scene_.absorbedTiles.push_back(tile);
        tile = nullptr;
    }
    void goalRaised(int newGoal) override {
        if (scene_.goalLabel) scene_.goalLabel->setString(goalText(newGoal));
    }

private:
    MainPlayScene& scene_;
};

void MainPlayScene::move(kavrel2048::Direction d) {
    spareRetiredTiles();
    TileMirror mirror(*this);
    session.move(d, &mirror);
    StartMove();
}

void MainPlayScene::TurnLeft() { move(kavrel2048::Direction::Left); }
void MainPlayScene::TurnRight() { move(kavrel2048::Direction::Right); }
void MainPlayScene::TurnUp() { move(kavrel2048::Direction::Up); }
void MainPlayScene::TurnDown() { move(kavrel2048::Direction::Down); }

bool MainPlayScene::CheckHorizontalAvailableLeft() {
    return session.board.canSlide(kavrel2048::Direction::Left);
}
bool MainPlayScene::CheckHorizontalAvailableRight() {
    return session.board.canSlide(kavrel2048::Direction::Right);
}
bool MainPlayScene::CheckVerticalAvailableUp() { return session.board.canSlide(kavrel2048::Direction::Up); }
bool MainPlayScene::CheckVerticalAvailableDown() {
    return session.board.canSlide(kavrel2048::Direction::Down);
}
bool MainPlayScene::CheckFullElement() { return session.board.full(); }
bool MainPlayScene::CheckGameOver() { return !session.board.hasEqualNeighbours(); }

void MainPlayScene::CheckGoal(int value) {
    if (session.board.raiseGoal(value) && goalLabel) goalLabel->setString(goalText(session.board.goal));
}

void MainPlayScene::SetMergedArrayDefault() { session.board.clearMerged(); }

void MainPlayScene::StartMove() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (tiles[r][c]) tiles[r][c]->Move(session.board.merged[r][c]);
    for (ObjectT* tile : absorbedTiles) tile->Move(false);
    absorbedTiles.clear();
    SetRuning();
}

void MainPlayScene::setInputBusy(bool busy) { kavrel2048::KeyboardControl::getInstance()->setMoveBusy(busy); }

// Blocks touches and keys for the length of the animation. afterMove() is run by an action of this
// node, so it waits while the scene is paused.
void MainPlayScene::SetRuning() {
    isRunning = true;
    isTouchUsed = true;
    setInputBusy(true);
    runAction(Sequence::create(DelayTime::create(kMoveTime), CallFunc::create([this] { afterMove(); })));
}

void MainPlayScene::afterMove() {
    isRunning = false;
    DrawValue();
    AddElement();
    // Ends the game (GameOver's view part, below) when no move is left.
    session.checkOver();
    SetScore(session.board.score);
    // Once the solver has played, the hand's best is kept apart and follows
    // the games played by hand.
    if (!session.solverPlayed && handBestOr(-1) >= 0 && session.board.score > HandBestScore()) {
        kavrel2048::SettingsStore settingsStore = store();
        kavrel2048::SavedGame::writeHandBest(settingsStore, session.board.score);
    }
    // A new best is shown, stored and written beside the game (bestRaised).
    session.raiseBest();
    // Stored after every move, so a process that dies loses at most what the
    // settings store had not yet flushed (it writes at most once a second).
    SaveGameState();
    resumeToConfirm = false;
    setInputBusy(false);
}

void MainPlayScene::confirmResumedGame() {
    // The resume cleared the stored game so that one which breaks the game
    // at start is not resumed for ever; having run this long, it is fine,
    // and it is stored again so that a crash or a kill does not lose it.
    if (!resumeToConfirm) return;
    resumeToConfirm = false;
    SaveGameState();
}

void MainPlayScene::DrawValue() {
    const kavrel2048::Board& board = session.board;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (!tiles[r][c]) continue;
            tiles[r][c]->SetType(board.cells[r][c], board.merged[r][c]);
            // The first 2048 tile of the game: Win() follows (won, below).
            session.announceWin(board.cells[r][c]);
        }
}

void MainPlayScene::won() { Win(); }

void MainPlayScene::Win() {
    AnalyticManager::LogEvent("Reached2048");
    SoundManager::getInstance()->playSound(SoundId::Win);
    if (CongratScene* overlay = CongratScene::create()) {
        addChild(overlay, 100);
        overlay->DoAnimation();
    }
    kavrel2048::GUtils::setCompleteGame(true);
}

void MainPlayScene::submission(int best) {
    // The leaderboard sees the hand's best.
    auto* services = kavrel2048::PlayServiceHandler::getInstance();
    if (services->isConnected()) services->submitScore(kLeaderboard, handBestOr(best));
}

void MainPlayScene::GameOver() { session.end(); }

void MainPlayScene::over(const kavrel2048::ResultInfo& result) {
    AnalyticManager::LogEvent("GameOver");
    kavrel2048::SettingsStore settingsStore = store();
    kavrel2048::SavedGame::clearStored(settingsStore);
    settings()->flushInBackground();
    SoundManager::getInstance()->playSound(SoundId::GameOver);
    kavrel2048::ResultManager::getInstance()->saveAndUpdate(result);
    kavrel2048::GUtils::setCompleteGame(true);
    runAction(Sequence::create(DelayTime::create(1.5f), CallFunc::create([this] {
                                   if (ScoreScene* screen = ScoreScene::create()) {
                                       addChild(screen, 100);
                                       screen->DoAnimation();
                                   }
                               })));
}

void MainPlayScene::bestRaised(int best) {
    SetBestScore(best);
    SaveBestScoreState();
}

// Until the solver first plays every best score is made by hand, and the
// hand's best is kept apart only from then on.
int MainPlayScene::handBestOr(int best) const {
    const int kept = kavrel2048::SavedGame::readHandBest(store());
    return kept >= 0 ? kept : best;
}

int MainPlayScene::HandBestScore() const { return handBestOr(session.best); }

void MainPlayScene::MarkSolverPlayed() {
    if (session.solverPlayed) return;
    if (handBestOr(-1) < 0) {
        kavrel2048::SettingsStore settingsStore = store();
        kavrel2048::SavedGame::writeHandBest(settingsStore, session.best);
    }
    session.solverPlayed = true;
}

void MainPlayScene::updateGameTime(float seconds) { session.addPlayTime(seconds); }

// ------------------------------------------------------------ saved game

void MainPlayScene::SetupValueDefault(bool restore) {
    isRunning = isTouchUsed = isBestPending = false;
    bestBoardPath = FileUtils::getInstance()->writableFilePath("bs.dat");
    session.reset();
    session.addListener(this);
    kavrel2048::SettingsStore settingsStore = store();
    session.best = kavrel2048::SavedGame::readBest(settingsStore);
    SetBestScore(session.best);
    isBestPending = session.best != 0;
    for (auto& row : tiles)
        for (ObjectT*& tile : row) tile = nullptr;
    bool resume = restore && kavrel2048::SavedGame::isStored(settingsStore);
    if (resume) {
        std::string damage = kavrel2048::SavedGame::read(settingsStore).findDamage();
        if (!damage.empty()) {
            log("MainPlayScene: the stored game is damaged (%s); a new game starts", damage.c_str());
            kavrel2048::StoredGame::keepAside(*settings());
            kavrel2048::SavedGame::clearStored(settingsStore);
            settings()->flush();
            resume = false;
        }
    }
    if (resume) {
        LoadGameState();
    } else {
        AddElement();
        AddElement();
        session.board.score = 0;
        SetScore(0);
        kavrel2048::SavedGame::writeNewGame(settingsStore);
    }
    session.submitBest();
}

void MainPlayScene::SaveGameState() {
    KAVREL_LOG_CALL();
    if (session.over) return;
    kavrel2048::SettingsStore settingsStore = store();
    session.saved().write(settingsStore);
}

void MainPlayScene::LoadGameState() {
    KAVREL_LOG_CALL();
    kavrel2048::SettingsStore settingsStore = store();
    kavrel2048::SavedGame::clearStored(settingsStore);
    settings()->flush();
    kavrel2048::SavedGame saved = kavrel2048::SavedGame::read(settingsStore);
    session.resume(saved);
    SetScore(session.board.score);
    if (goalLabel && session.board.goal != kavrel2048::Board::kFirstGoal)
        goalLabel->setString(goalText(session.board.goal));
    showTiles();
}

void MainPlayScene::showTiles() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) AddElement(r, c, session.board.cells[r][c]);
}

void MainPlayScene::SaveBestScoreState() {
    // The disk is the writer's business: a move never waits for it.
    std::string path = bestBoardPath;
    std::string bytes = kavrel2048::BestBoard::encode(session.board.cells);
    // A best board changes with nearly every move of a good game: held, so
    // the disk sees it at most once a second (and at once on a quit or a
    // trip to the background).
    FileWriter::instance().runHeld(path, [path, bytes = std::move(bytes)] {
        if (writeFileAtomically(path, bytes)) return true;
        log("MainPlayScene: cannot write the best board to '%s'", path.c_str());
        return false;
    });
}
