// The 4 x 4 board as a value: cell values, the score, the next goal and the
// cells produced by a merge in the current move. Every direction is the same
// slide over a line mapping (position 0 of a line is the side the tiles go
// to), so the four moves cannot drift apart. The play scene mirrors its tile
// nodes through the observer; tests use the board alone.
#pragma once

#include <functional>
#include <optional>

namespace kavrel2048 {

enum class Direction { Left, Right, Up, Down };

struct Cell {
    int row = 0;
    int column = 0;
    bool operator==(const Cell& o) const { return row == o.row && column == o.column; }
};

// What a move did, cell by cell, in the order it happened.
class MoveObserver {
public:
    virtual ~MoveObserver() = default;
    // The content of `from` moved to the empty cell `to`.
    virtual void shifted(Cell from, Cell to) = 0;
    // The tile on `from` merged into `into`, which now holds the sum.
    virtual void mergedInto(Cell into, Cell from) = 0;
    // A merge reached the goal; `goal` is the new one.
    virtual void goalRaised(int goal) { (void)goal; }
};

class Board {
public:
    static constexpr int kSize = 4;
    static constexpr int kFirstGoal = 16;

    struct Spawn {
        Cell cell;
        int value = 0;
    };

    // Row 0 is the top row, column 0 the left column; 0 is an empty cell.
    int cells[kSize][kSize] = {};
    int score = 0;
    int goal = kFirstGoal;
    bool merged[kSize][kSize] = {};
    // A merge happened since the flag was last cleared.
    bool scoreChanged = false;

    // The cell at position `k` of line `line` for a move towards `d`.
    static Cell cellOf(Direction d, int line, int k);

    // Whether a move towards `d` changes the board.
    bool canSlide(Direction d) const;
    // Slide, merge, slide: a tile takes part in at most one merge, so a merged
    // tile does not merge again in the same move. Adds each merge to the
    // score, marks the merged cell and raises the goal.
    void slide(Direction d, MoveObserver* observer = nullptr);

    bool full() const;
    // Two neighbours in a row or a column are equal (empty cells count).
    bool hasEqualNeighbours() const;
    // Raises the goal to twice `value` when `value` reached it.
    bool raiseGoal(int value);
    void clearMerged();

    // Draws an empty cell (row, then column, again until empty) and a value
    // (4 for a draw of 0..20 mod 101, else 2) from `random`, and places it.
    // A full board is refused without a draw: nullopt.
    std::optional<Spawn> spawn(const std::function<int()>& random);

    int& at(Cell c) { return cells[c.row][c.column]; }
    int at(Cell c) const { return cells[c.row][c.column]; }

private:
    void compact(Direction d, MoveObserver* observer);
};

}  // namespace kavrel2048
