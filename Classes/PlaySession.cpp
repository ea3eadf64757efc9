#include "PlaySession.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Saturate.h"

namespace kavrel2048 {
namespace {

// Counts what the board does while it forwards it to whoever shows it.
class CountingObserver : public MoveObserver {
public:
    CountingObserver(MoveObserver* next, MoveReport& report) : next_(next), report_(report) {}
    void shifted(Cell from, Cell to) override {
        if (next_) next_->shifted(from, to);
    }
    void mergedInto(Cell into, Cell from) override {
        ++report_.merges;
        if (next_) next_->mergedInto(into, from);
    }
    void goalRaised(int goal) override {
        report_.goalRaised = true;
        if (next_) next_->goalRaised(goal);
    }

private:
    MoveObserver* next_;
    MoveReport& report_;
};

}  // namespace

void PlaySession::addListener(PlaySessionListener* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void PlaySession::removeListener(PlaySessionListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void PlaySession::reset() {
    board = Board();
    winCount = 0;
    playTime = 0.f;
    won = over = solverPlayed = false;
    undo_.valid = false;
    last_ = MoveReport();
}

MoveReport PlaySession::move(Direction d, MoveObserver* observer) {
    last_ = MoveReport();
    if (over || !board.canSlide(d)) return last_;
    std::memcpy(undo_.cells, board.cells, sizeof undo_.cells);
    undo_.score = board.score;
    undo_.goal = board.goal;
    undo_.winCount = winCount;
    undo_.won = won;
    undo_.valid = true;
    const int scoreBefore = board.score;
    CountingObserver counter(observer, last_);
    board.slide(d, &counter);
    last_.moved = true;
    last_.gained = board.score - scoreBefore;
    return last_;
}

bool PlaySession::announceWin(int value) {
    if (won || value != kWinTile) return false;
    won = true;
    winCount = engine::saturatingAdd(winCount, 1);
    last_.won = true;
    tell([](PlaySessionListener& l) { l.won(); });
    submitBest();
    return true;
}

std::optional<Board::Spawn> PlaySession::spawn(const std::function<int()>& random) {
    last_.spawn = board.spawn(random);
    return last_.spawn;
}

bool PlaySession::checkOver() {
    if (!board.full() || board.hasEqualNeighbours()) return false;
    end();
    return true;
}

void PlaySession::end() {
    over = true;
    last_.over = true;
    const ResultInfo r = result();
    tell([&r](PlaySessionListener& l) { l.over(r); });
    submitBest();
}

bool PlaySession::raiseBest() {
    if (board.score <= best) return false;
    best = board.score;
    last_.newBest = true;
    tell([this](PlaySessionListener& l) { l.bestRaised(best); });
    return true;
}

void PlaySession::submitBest() {
    if (solverPlayed) return;
    tell([this](PlaySessionListener& l) { l.submission(best); });
}

MoveReport PlaySession::settle(const std::function<int()>& random) {
    for (const auto& row : board.cells)
        for (int v : row) announceWin(v);
    spawn(random);
    checkOver();
    raiseBest();
    return last_;
}

MoveReport PlaySession::play(Direction d, const std::function<int()>& random) {
    board.clearMerged();
    if (!move(d).moved) return last_;
    return settle(random);
}

bool PlaySession::undo() {
    if (!canUndo()) return false;
    undo_.valid = false;
    std::memcpy(board.cells, undo_.cells, sizeof board.cells);
    board.clearMerged();
    board.score = undo_.score;
    board.scoreChanged = false;
    board.goal = undo_.goal;
    winCount = undo_.winCount;
    won = undo_.won;
    return true;
}

void PlaySession::addPlayTime(float seconds) {
    if (won || over) return;
    playTime += seconds;
}

ResultInfo PlaySession::result() const {
    return ResultInfo(board.score, engine::saturatingCast<int>(playTime / 60.0), winCount);
}

SavedGame PlaySession::saved() const {
    SavedGame g;
    std::memcpy(g.cells, board.cells, sizeof g.cells);
    g.score = board.score;
    g.halfGoal = board.goal / 2;
    g.playTime = playTime;
    g.winCount = winCount;
    g.autoplayed = solverPlayed;
    return g;
}

void PlaySession::resume(const SavedGame& game) {
    reset();
    board.score = game.score;
    playTime = game.playTime;
    winCount = game.winCount;
    solverPlayed = game.autoplayed;
    board.raiseGoal(game.halfGoal);
    std::memcpy(board.cells, game.cells, sizeof board.cells);
}

}  // namespace kavrel2048
