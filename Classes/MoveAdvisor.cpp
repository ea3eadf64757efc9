#include "MoveAdvisor.h"

#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"

namespace kavrel2048 {

solver::Bits bitsOf(const Board& board) { return solver::pack(board.cells); }

Direction directionOf(solver::Move m) {
    switch (m) {
        case solver::Move::Left:
            return Direction::Left;
        case solver::Move::Right:
            return Direction::Right;
        case solver::Move::Up:
            return Direction::Up;
        case solver::Move::Down:
            break;
    }
    return Direction::Down;
}

const char* nameOf(Direction d) {
    switch (d) {
        case Direction::Left:
            return "left";
        case Direction::Right:
            return "right";
        case Direction::Up:
            return "up";
        case Direction::Down:
            break;
    }
    return "down";
}

MoveAdvisor::MoveAdvisor(solver::SpawnRules rules) : rules_(rules), thread_([this] { work(); }) {}

MoveAdvisor::~MoveAdvisor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        question_.reset();
    }
    wake_.notify_one();
    thread_.join();
}

void MoveAdvisor::ask(solver::Bits board, double thinkMs, Answer answer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        question_ = Question{board, thinkMs, std::move(answer)};
    }
    wake_.notify_one();
}

void MoveAdvisor::waitForAnswer() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return stopping_ || (!searching_ && !question_); });
}

void MoveAdvisor::work() {
    // Made here, so its tables are touched by this thread only.
    // The hand-built evaluation: the trained network is not yet the
    // stronger at the game's budget (docs/SOLVER.md has the figures).
    solver::Searcher searcher(rules_);
    std::weak_ptr<int> alive = alive_;
    for (;;) {
        Question q;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || question_.has_value(); });
            if (stopping_) return;
            q = std::move(*question_);
            question_.reset();
            searching_ = true;
        }
        solver::SearchLimits limits;
        limits.thinkMs = q.thinkMs;
        solver::SearchResult found = searcher.bestMove(q.board, limits);
        std::optional<Direction> move;
        if (found.move) move = directionOf(*found.move);
        engine::Director::getInstance()->getScheduler()->performFunctionInMainThread(
            [alive, answer = std::move(q.answer), move] {
                if (alive.lock()) answer(move);
            });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            searching_ = false;
        }
        idle_.notify_all();
    }
}

}  // namespace kavrel2048
