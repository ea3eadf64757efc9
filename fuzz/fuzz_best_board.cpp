// The best-board file: only exact files of tile values decode, and those
// encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "BestBoard.h"
#include "FuzzSupport.h"
#include "StoredGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    int board[4][4];
    if (!kavrel2048::BestBoard::decode(bytes, board)) {
        for (const auto& row : board)
            for (int v : row)
                if (v != 0) fuzzsupport::fail("a refused file left tiles behind");
        return 0;
    }
    for (const auto& row : board)
        for (int v : row)
            if (!kavrel2048::StoredGame::isTileValue(v)) fuzzsupport::fail("a decoded cell is not a tile");
    if (kavrel2048::BestBoard::encode(board) != bytes) fuzzsupport::fail("decoding changed the file");
    return 0;
}
