// The game screen: the board model and its moves, the tiles, the score
// panels, the buttons and the goal line, swipe input, play time, and the
// saved game.
#pragma once

#include <string>
#include <vector>

#include "BaseNode.h"
#include "Board.h"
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

class ObjectT;

namespace kavrel2048 {
class MenuDialog;
}

class MainPlayScene : public kavrel2048::BaseNode {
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
    void cbMenuClick();
    void cbLeaderboardClick();
    // Opens the pause menu; nothing while the score screen or the 2048
    // overlay covers the board.
    bool onBackKey() override;

    // Takes back the last move (board, score, goal, win) while the game
    // runs and is not over, once per move. No random number is drawn. False
    // when there is nothing to take back.
    bool Undo();
    bool CanUndo() const { return undoStep.valid && !isRunning && !isGameOver; }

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
    int GetScore() const { return score; }
    void updateGameTime(float seconds);

    // Saved game and best board
    void SetupValueDefault(bool restore);
    void SaveGameState();
    void LoadGameState();
    void SaveBestScoreState();

    // Model state, in board order (row 0 is the top row). The rules live
    // in the board value; the scene's names for its state refer into it.
    kavrel2048::Board model;
    int (&board)[4][4] = model.cells;
    ObjectT* tiles[4][4] = {};
    engine::Vec2 cellPositions[4][4];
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

    float playTime = 0.f;
    int& score = model.score;
    int bestScore = 0;
    int& goal = model.goal;
    int winCount = 0;
    bool (&merged)[4][4] = model.merged;
    bool isRunning = false;
    bool isTouchUsed = false;
    bool isGameOver = false;
    bool isWon = false;
    bool& isScoreChanged = model.scoreChanged;
    bool isBestPending = false;
    // The solver made a move in this game: it is not submitted or posted.
    bool solverPlayed = false;
    // The best score of the games played by hand alone: what is submitted.
    int HandBestScore() const;
    // Called before the solver's first move in this game.
    void MarkSolverPlayed();
    // A resumed game not yet stored again (see confirmResumedGame).
    bool resumeToConfirm = false;
    static constexpr float kResumeConfirmDelay = 3.0f;

    // The board before the last move, while it may still be taken back.
    struct UndoStep {
        bool valid = false;
        int board[4][4] = {};
        int score = 0;
        int goal = 16;
        int winCount = 0;
        bool isWon = false;
    } undoStep;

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
    void keepUndoStep();
    bool hasOverlay() const;
};
