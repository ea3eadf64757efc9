// A game in progress as a plain object: the board with its score and goal,
// the best score, the win and the end, the play time, the move that may be
// taken back, and the saved game. It knows nothing of what shows it: the play
// scene mirrors it on screen, tests and tools play it alone.
//
// A move has two halves, as on screen: move() slides and merges at once;
// settle() (or its steps, which the scene runs between its animations) then
// announces the 2048 tile, spawns, ends the game and raises the best score.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Board.h"
#include "ResultInfo.h"
#include "SavedGame.h"

namespace kavrel2048 {

// What one move did.
struct MoveReport {
    bool moved = false;
    int merges = 0;
    int gained = 0;
    bool goalRaised = false;
    std::optional<Board::Spawn> spawn;
    bool newBest = false;
    bool won = false;
    bool over = false;
};

class PlaySessionListener {
public:
    virtual ~PlaySessionListener() = default;
    // The best score went up to `best` (the board holds the move's spawn).
    virtual void bestRaised(int best) { (void)best; }
    // The 2048 tile was reached, the first time in this game.
    virtual void won() { (void)0; }
    // No move is left; `result` is the game's to record.
    virtual void over(const ResultInfo& result) { (void)result; }
    // `best` is to go to the leaderboard.
    virtual void submission(int best) { (void)best; }
};

class PlaySession {
public:
    static constexpr int kWinTile = 2048;

    // The rules' state: cells, score, goal and this move's merges.
    Board board;
    int best = 0;
    int winCount = 0;
    float playTime = 0.f;
    bool won = false;
    bool over = false;
    // The solver made a move in this game: it is not submitted or posted.
    bool solverPlayed = false;

    // Heard in the order they were added; a listener outlives its hearing
    // or is removed first.
    void addListener(PlaySessionListener* listener);
    void removeListener(PlaySessionListener* listener);

    // A new game: an empty board, goal 16, nothing won, no time; the best
    // score stays. No tile is spawned.
    void reset();

    // Slides towards `d` when that changes the board (keeping the board
    // before it for undo); otherwise nothing changes and the report says
    // not moved. `observer` hears the cells move.
    MoveReport move(Direction d, MoveObserver* observer = nullptr);

    // The second half of the last move, step by step, in this order.
    // A cell of `value` announces the win once per game (counted in
    // winCount); true when it did.
    bool announceWin(int value);
    // Spawns from `random`; nothing on a full board.
    std::optional<Board::Spawn> spawn(const std::function<int()>& random);
    // Ends the game when the board is full without a merge; true when it did.
    bool checkOver();
    // Ends the game now: listeners hear it is over, then the submission.
    void end();
    // Raises the best score to the score when it passed it; true when it did.
    bool raiseBest();
    // What the last move did so far.
    const MoveReport& lastMove() const { return last_; }

    // All of the second half at once.
    MoveReport settle(const std::function<int()>& random);
    // A whole move; nothing happens (no spawn either) when it moves nothing.
    MoveReport play(Direction d, const std::function<int()>& random);

    // Listeners hear that the best score is to go to the leaderboard,
    // unless the solver played this game.
    void submitBest();

    // Takes back the last move (board, score, goal, win) once, while the
    // game is not over. The best score keeps what the move gave it.
    bool canUndo() const { return undo_.valid && !over; }
    bool undo();

    // Counts time while the game is neither won nor over.
    void addPlayTime(float seconds);
    // The game's result: score, whole minutes played, wins.
    ResultInfo result() const;

    // The saved game: this game as stored, and a stored one taken up (no
    // check here: SavedGame::findDamage comes first).
    SavedGame saved() const;
    void resume(const SavedGame& game);

private:
    struct UndoStep {
        bool valid = false;
        int cells[Board::kSize][Board::kSize] = {};
        int score = 0;
        int goal = Board::kFirstGoal;
        int winCount = 0;
        bool won = false;
    } undo_;
    MoveReport last_;
    std::vector<PlaySessionListener*> listeners_;

    template <typename F>
    void tell(F&& f) {
        // A copy: a listener may stop listening while it hears.
        const std::vector<PlaySessionListener*> all = listeners_;
        for (PlaySessionListener* l : all) f(*l);
    }
};

}  // namespace kavrel2048
