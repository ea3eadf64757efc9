// The game screen: the view of a game in progress (PlaySession). It shows
// the tiles, the score panels, the buttons and the goal line, animates the
// moves, turns swipes and keys into moves, counts play time, and keeps the
// saved game and the best board on disk as the game goes.
#pragma once

#include <string>
#include <vector>

#include "BaseNode.h"
#include "Board.h"
#include "ObjectT.h"
#include "PlaySession.h"
#include "PlayTarget.h"
#include "engine/core/Ref.h"
#include "engine/core/Types.h"

namespace engine {
class Label;
class Scene;
class Sprite;
class Touch;
namespace ui {
class Button;
}
}  // namespace engine

namespace kavrel2048 {
class MenuDialog;
}

class MainPlayScene : public kavrel2048::BaseNode,
                      public kavrel2048::PlayTarget,
                      public kavrel2048::PlaySessionListener,
                      public TileHost {
public:
    static engine::Scene* createScene(bool restore);
    static MainPlayScene* create(bool restore);
    bool init(bool restore);

    void onEnter() override;
    void onExit() override;
    void onEnterTransitionDidFinish() override;
    void resume() override;
    void onChangeOrientation() override;
    void initialize() override;

    void SetupUI();
    void SetupEventListener();
    bool onTouchBegan(engine::Touch* touch);
    void onTouchMoved(engine::Touch* touch);
    void onTouchEnded(engine::Touch* touch);
    void SetScore(int value);
    void SetBestScore(int best);
    void cbMenuClick() override;
    void cbLeaderboardClick();
    // Opens the pause menu; nothing while the score screen or the 2048
    // overlay covers the board.
    bool onBackKey() override;
    kavrel2048::PlayTarget* playTarget() override { return this; }

    // The keys' way in: the move a swipe towards `d` makes, with no touch.
    bool playMove(kavrel2048::Direction d) override;
    const kavrel2048::PlaySession& playSession() const override { return session; }
    bool isMoving() const override { return isRunning; }
    engine::Node* overlay() const override;
    engine::Node* playView() const override { return const_cast<MainPlayScene*>(this); }
    engine::Node* boardPicture() const override { return gameBoard; }

    // Takes back the last move (board, score, goal, win) while the game
    // runs and is not over, once per move. No random number is drawn. False
    // when there is nothing to take back.
    bool Undo() override;
    bool CanUndo() const { return session.canUndo() && !isRunning; }

    // Board model
    void AddElement();
    void AddElement(int row, int column, int value);
    void TurnLeft();
    void TurnRight();
    void TurnUp();
    void TurnDown();
    bool CheckHorizontalAvailableLeft();
    bool CheckHorizontalAvailableRight();
    bool CheckVerticalAvailableUp();
    bool CheckVerticalAvailableDown();
    bool CheckFullElement();
    bool CheckGameOver();
    void CheckGoal(int value);
    void SetMergedArrayDefault();
    void StartMove();
    void SetRuning();
    void DrawValue();
    void Win();
    void GameOver();
    int GetScore() const { return session.board.score; }
    void updateGameTime(float seconds);

    // Saved game and best board
    void SetupValueDefault(bool restore);
    void SaveGameState() override;
    void LoadGameState();
    void SaveBestScoreState();

    // The game this scene shows.
    kavrel2048::PlaySession session;
    ObjectT* tiles[4][4] = {};
    // cellPositions: TileHost's.
    std::vector<ObjectT*> absorbedTiles;
    // Takes a tile off the board and keeps it for a later spawn.
    void retireTile(ObjectT* tile);
    // Tiles off the board, ready for the next spawns; those retired during
    // a move join them when the next move starts, once the actions they ran
    // have been swept away.
    std::vector<engine::RefPtr<ObjectT>> spareTiles;
    std::vector<engine::RefPtr<ObjectT>> retiredTiles;

    kavrel2048::MenuDialog* menuDialog = nullptr;
    engine::ui::Button* menuButton = nullptr;
    engine::ui::Button* leaderboardButton = nullptr;
    std::vector<engine::Sprite*> placeholders;
    engine::Sprite* backgroundSprite = nullptr;
    engine::Sprite* logoSprite = nullptr;
    engine::Sprite* scoreBoard = nullptr;
    engine::Sprite* bestBoard = nullptr;
    engine::Sprite* gameBoard = nullptr;
    engine::Label* scoreLabel = nullptr;
    engine::Label* bestLabel = nullptr;
    engine::Label* goalLabel = nullptr;
    engine::Vec2 touchStart;
    std::string bestBoardPath;

    bool isRunning = false;
    bool isTouchUsed = false;
    bool isBestPending = false;
    // The best score of the games played by hand alone: what is submitted.
    int HandBestScore() const;
    // The hand's best once the solver has played, else `best`.
    int handBestOr(int best) const;
    // Called before the solver's first move in this game.
    void MarkSolverPlayed() override;
    // A resumed game not yet stored again (see confirmResumedGame).
    bool resumeToConfirm = false;
    static constexpr float kResumeConfirmDelay = 3.0f;

private:
    MainPlayScene() = default;
    // The layer is only ever built knowing whether it resumes; the plain
    // node set-up stays reachable for init(bool) but not from outside.
    using kavrel2048::BaseNode::init;
    void readBestScore();
    void placeTile(int row, int column, int value);
    ObjectT* takeTile();
    void spareRetiredTiles();
    class TileMirror;
    void move(kavrel2048::Direction d);
    void afterMove();
    void confirmResumedGame();
    void setInputBusy(bool busy);
    bool hasOverlay() const { return overlay() != nullptr; }
    // Whether the swipe or key towards `d` makes a move now, and makes it.
    bool tryMove(kavrel2048::Direction d);
    void showTiles();

    // What the scene does as the game goes.
    void bestRaised(int best) override;
    void won() override;
    void over(const kavrel2048::ResultInfo& result) override;
    void submission(int best) override;
};
