// The best-board file "bs.dat": the board on which the best score was last
// raised, 16 little-endian 32-bit cell values in row order, nothing else.
#pragma once

#include <string>

namespace kavrel2048 {

class BestBoard {
public:
    static constexpr size_t kFileSize = 64;

    static std::string encode(const int (&board)[4][4]);
    // False, with `board` all empty, unless `bytes` is exactly a file of 16
    // tile values (StoredGame::isTileValue).
    static bool decode(const std::string& bytes, int (&board)[4][4]);
    // The file at `path`, read and decoded; false when it is missing or damaged.
    static bool load(const std::string& path, int (&board)[4][4]);
};

}  // namespace kavrel2048
