/*
 * Converts a board to and from its fixed 64-byte form and reads it from disk. Loading waits for
 * pending writes, reads the whole file and passes it to decode, which accepts all 16 cells or
 * none.
 */
#include "BestBoard.h"

#include <cstdint>

#include "StoredGame.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/FileWriter.h"

namespace kavrel2048 {

std::string BestBoard::encode(const int (&board)[4][4]) {
    std::string bytes;
    bytes.reserve(kFileSize);
    for (const auto& row : board)
        for (int v : row) {
            // Shifting an unsigned value keeps the byte split well defined. 2048 is 0x800 and
            // becomes the bytes 00 08 00 00.
            auto u = static_cast<uint32_t>(v);
            for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((u >> shift) & 0xFF);
        }
    return bytes;
}

bool BestBoard::decode(const std::string& bytes, int (&board)[4][4]) {
    // Cells are gathered here first, so a bad value halfway through cannot leave `board` partly
    // filled.
    int cells[4][4] = {};
    bool ok = bytes.size() == kFileSize;
    for (size_t i = 0; ok && i < 16; ++i) {
        uint32_t u = 0;
        // Starts at the highest byte, undoing the order that encode wrote.
        for (int b = 3; b >= 0; --b)
            u = (u << 8) | static_cast<unsigned char>(bytes[4 * i + static_cast<size_t>(b)]);
        auto v = static_cast<int32_t>(u);
        ok = StoredGame::isTileValue(v);
        cells[i / 4][i % 4] = v;
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) board[r][c] = ok ? cells[r][c] : 0;
    return ok;
}

bool BestBoard::load(const std::string& path, int (&board)[4][4]) {
    // The newest best board may still be on its way to the disk.
    engine::FileWriter::instance().finish();
    std::string bytes;
    if (!engine::readWholeFile(path, bytes)) {
        for (auto& row : board)
            for (int& v : row) v = 0;
        return false;
    }
    return decode(bytes, board);
}

}  // namespace kavrel2048
