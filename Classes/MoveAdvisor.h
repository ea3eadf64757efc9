// The solver seen from the game: the board model in the search's form, the
// search's move as a direction, and a search run off the main thread whose
// answer comes back on the main thread, or not at all once its advisor is
// gone.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Board.h"
#include "solver/Bitboard.h"
#include "solver/Search.h"

namespace kavrel2048 {

solver::Bits bitsOf(const Board& board);
Direction directionOf(solver::Move m);
// "left", "right", "up" or "down".
const char* nameOf(Direction d);

class MoveAdvisor {
public:
    using Answer = std::function<void(std::optional<Direction>)>;

    explicit MoveAdvisor(solver::SpawnRules rules = solver::SpawnRules::game());
    // Waits for a search under way (a few milliseconds at most).
    ~MoveAdvisor();
    MoveAdvisor(const MoveAdvisor&) = delete;
    MoveAdvisor& operator=(const MoveAdvisor&) = delete;

    // Searches `board` on the worker thread and hands the move to `answer`
    // on the main thread. A question not yet taken up gives way to a newer one.
    void ask(solver::Bits board, double thinkMs, Answer answer);
    // Until the last question's answer is queued for the main thread.
    void waitForAnswer();

private:
    struct Question {
        solver::Bits board = 0;
        double thinkMs = 0;
        Answer answer;
    };
    void work();

    solver::SpawnRules rules_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool searching_ = false;
    std::optional<Question> question_;
    bool stopping_ = false;
    // Answers queued for the main thread hold it weakly: once the advisor
    // is destroyed they are dropped instead of reaching a gone owner.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::thread thread_;
};

}  // namespace kavrel2048
