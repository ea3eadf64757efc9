/*
 * Carries out the rules of the board: sliding, merging, scoring, the goal and new tiles. A move
 * packs each line, merges equal neighbours and packs again, with cellOf turning all four
 * directions into the same walk. An observer, if given, hears of each step after the cells have
 * changed.
 */
#include "Board.h"

#include "engine/core/Saturate.h"

namespace kavrel2048 {

Cell Board::cellOf(Direction d, int line, int k) {
    switch (d) {
        case Direction::Left:
            return {line, k};
        case Direction::Right:
            return {line, kSize - 1 - k};
        case Direction::Up:
            return {k, line};
        case Direction::Down:
            break;
    }
    return {kSize - 1 - k, line};
}

// Adjacent pairs are enough, since a tile behind a gap always has an empty cell directly before
// it. Towards Left, 0 0 2 0 can move and 2 4 8 16 cannot.
bool Board::canSlide(Direction d) const {
    for (int line = 0; line < kSize; ++line)
        for (int k = 0; k + 1 < kSize; ++k) {
            int near = at(cellOf(d, line, k));
            int far = at(cellOf(d, line, k + 1));
            if (far != 0 && (near == 0 || near == far)) return true;
        }
    return false;
}

// Every empty position takes the one behind it, scanning back towards the
// side on each round; the non-empty values end packed in their order.
void Board::compact(Direction d, MoveObserver* observer) {
    for (int line = 0; line < kSize; ++line)
        for (int n = 1; n < kSize; ++n)
            for (int k = n - 1; k >= 0; --k) {
                Cell to = cellOf(d, line, k);
                if (at(to) != 0) continue;
                Cell from = cellOf(d, line, k + 1);
                if (at(from) == 0) continue;
                at(to) = at(from);
                at(from) = 0;
                if (observer) observer->shifted(from, to);
            }
}

void Board::slide(Direction d, MoveObserver* observer) {
    compact(d, observer);
    for (int line = 0; line < kSize; ++line)
        for (int k = 0; k + 1 < kSize; ++k) {
            Cell into = cellOf(d, line, k);
            Cell from = cellOf(d, line, k + 1);
            // After packing, 2 2 2 2 becomes 4 0 4 0 here, adding 8 to the score, and the second
            // packing makes it 4 4 0 0.
            if (at(into) == 0 || at(into) != at(from)) continue;
            // The partner is emptied, so the scan goes on past it: no value
            // takes part in two merges.
            at(into) = engine::saturatingMul(at(into), 2);
            at(from) = 0;
            // raiseGoal must stay on the left of the test, so that the goal also rises when there
            // is no observer.
            if (raiseGoal(at(into)) && observer) observer->goalRaised(goal);
            score = engine::saturatingAdd(score, at(into));
            scoreChanged = true;
            merged[into.row][into.column] = true;
            if (observer) observer->mergedInto(into, from);
        }
    compact(d, observer);
}

bool Board::full() const {
    for (const auto& row : cells)
        for (int v : row)
            if (v == 0) return false;
    return true;
}

bool Board::hasEqualNeighbours() const {
    // Looking only right and down covers each pair once.
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            if (c + 1 < kSize && cells[r][c] == cells[r][c + 1]) return true;
            if (r + 1 < kSize && cells[r][c] == cells[r + 1][c]) return true;
        }
    return false;
}

bool Board::raiseGoal(int value) {
    // With the goal at 16, an 8 changes nothing, while a 16 raises it to 32.
    if (goal > value) return false;
    goal = engine::saturatingMul(value, 2);
    return true;
}

void Board::clearMerged() {
    for (auto& row : merged)
        for (bool& m : row) m = false;
}

std::optional<Board::Spawn> Board::spawn(const std::function<int()>& random) {
    // On a full board the drawing loop below would never end.
    if (full()) return std::nullopt;
    Spawn s;
    do {
        // `random` must not return negative numbers, as the remainder would then be a negative
        // index.
        s.cell.row = random() % kSize;
        s.cell.column = random() % kSize;
    } while (at(s.cell) != 0);
    // 21 of the 101 remainders give a 4, about 21 percent.
    s.value = random() % 101 <= 20 ? 4 : 2;
    at(s.cell) = s.value;
    return s;
}

}  // namespace kavrel2048
