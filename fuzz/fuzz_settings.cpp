// The settings loader on any file, then everything the game reads from it at
// start: the stored game's check and each of its keys.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "StoredGame.h"
#include "engine/files/Settings.h"

// Writes the input to the settings file, loads it through the real loader and checks that
// StoredGame::findDamage() lets no impossible game through. The board and score are examined only
// if no damage was reported and key_state is true; the remaining keys are read in either case.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::scratchDir();
    engine::Settings* settings = engine::Settings::getInstance();
    {
        // The inner block closes the stream, so the bytes are in the file before load() opens it.
        std::ofstream out(settings->filePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The same settings instance serves all inputs in the process, so it is reset before loading
    // the next one.
    settings->resetForTests();
    settings->load();
    const std::string damage = kavrel2048::StoredGame::findDamage(*settings);
    if (damage.empty() && settings->getBoolForKey("key_state", false)) {
        int board[4][4];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                board[r][c] = settings->getIntegerForKey(kavrel2048::StoredGame::cellKey(r, c), 0);
                if (!kavrel2048::StoredGame::isTileValue(board[r][c]))
                    fuzzsupport::fail("a bad tile passed the check");
            }
        // The limit depends on the tiles, so the whole board has to be read first.
        if (settings->getIntegerForKey("key_sss", 0) > kavrel2048::StoredGame::maxScoreFor(board))
            fuzzsupport::fail("an unreachable score passed the check");
    }
    // The values are dropped; these reads only exercise the conversions on whatever types the file
    // held.
    for (const char* key : {"KEY_FirstOpen", "KEY_COMPLETE_GAME", "sound_enable", "key_state"})
        settings->getBoolForKey(key, false);
    for (const char* key : {"key_bbb", "key_sss", "key_ggg", "key_wincount", "KEY_STAR_RATE"})
        settings->getIntegerForKey(key, 0);
    settings->getFloatForKey("key_playtime", 0.f);
    for (const char* key : {"ME_FB_ID", "KEY_MY_COUNTRY", "Key_part_img_Share_gameover"})
        settings->getStringForKey(key, "");
    return 0;
}
