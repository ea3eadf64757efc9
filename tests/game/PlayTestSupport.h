// Small helpers shared by the play tests: a launched game with board
// inspection, touch gestures in design points, sound draining and a
// replay of the spawn's random draws.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KeyboardControl.h"
#include "MainPlayScene.h"
#include "ObjectT.h"
#include "SoundManager.h"
#include "app/SessionRecorder.h"
#include "engine/audio/AudioEngine.h"
#include "engine/events/InputRouter.h"
#include "engine/runtime/Director.h"
#include "support/GameFixture.h"

namespace playtest {

using Board = int[4][4];

// What a PNG file's header says: its size in pixels and its colour type
// (2 RGB, 6 RGBA). False when the file is not a PNG.
struct PngHeader {
    int width = 0;
    int height = 0;
    int colourType = -1;
};

inline bool readPngHeader(const std::string& path, PngHeader& out) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[26] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    if (head[1] != 'P' || head[2] != 'N' || head[3] != 'G' || std::string(head + 12, head + 16) != "IHDR")
        return false;
    out.width = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
    out.height = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
    out.colourType = head[25];
    return true;
}

// Where the next AddElement() will put its tile and which value, given the
// board and the current random state (the draws are made on a copy).
struct Spawn {
    int row = -1;
    int column = -1;
    int value = 0;
};

inline Spawn replaySpawn(const int (&board)[4][4], unsigned seed) {
    srand(seed);
    Spawn s;
    do {
        s.row = rand() % 4;
        s.column = rand() % 4;
    } while (board[s.row][s.column] != 0);
    s.value = rand() % 101 <= 20 ? 4 : 2;
    return s;
}

// First seed whose spawn on this board satisfies `wanted`.
inline unsigned seedFor(const int (&board)[4][4], const std::function<bool(const Spawn&)>& wanted) {
    for (unsigned seed = 1; seed < 100000; ++seed)
        if (wanted(replaySpawn(board, seed))) return seed;
    ADD_FAILURE() << "no seed gives the wanted spawn";
    return 1;
}

class PlayTest : public testsupport::GameFixture {
protected:
    void SetUp() override {
        testsupport::GameFixture::SetUp();
        drainSounds();
    }

    engine::InputRouter* input() const { return engine::Director::getInstance()->getInputRouter(); }
    kavrel2048::KeyboardControl* keys() const { return kavrel2048::KeyboardControl::getInstance(); }

    engine::Vec2 centre() const {
        engine::Size win = engine::Director::getInstance()->getWinSize();
        return engine::Vec2(win.width / 2.f, win.height / 2.f);
    }

    // Down at the centre, one move by (dx, dy), and up there.
    void drag(float dx, float dy, int id = 1) {
        engine::Vec2 start = centre();
        input()->touchDown(id, start);
        input()->touchMove(id, start + engine::Vec2(dx, dy));
        input()->touchUp(id, start + engine::Vec2(dx, dy));
    }

    int tileCount() const {
        int n = 0;
        for (auto& row : play()->session.board.cells)
            for (int v : row) n += v != 0;
        return n;
    }

    bool findTile(const ObjectT* tile, int& row, int& column) const {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (play()->tiles[r][c] == tile) {
                    row = r;
                    column = c;
                    return true;
                }
        return false;
    }

    bool boardIs(const int (&expected)[4][4]) const {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (play()->session.board.cells[r][c] != expected[r][c]) return false;
        return true;
    }

    std::string boardText() const {
        std::string out;
        for (auto& row : play()->session.board.cells) {
            for (int v : row) out += std::to_string(v) + " ";
            out += "/ ";
        }
        return out;
    }

    // Between moves every non-empty cell has exactly its own tile, showing its value.
    void expectTilesMatchBoard() const {
        MainPlayScene* p = play();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                SCOPED_TRACE("cell " + std::to_string(r) + "," + std::to_string(c));
                if (p->session.board.cells[r][c] == 0) {
                    EXPECT_EQ(p->tiles[r][c], nullptr);
                    continue;
                }
                ASSERT_NE(p->tiles[r][c], nullptr);
                EXPECT_EQ(p->tiles[r][c]->getSourceName(),
                          std::to_string(p->session.board.cells[r][c]) + ".png");
                EXPECT_EQ(p->tiles[r][c]->getParent(), p->gameBoard);
            }
    }

    // Plays out whatever an earlier test left queued, then forgets what was played.
    void drainSounds() {
        auto* sounds = kavrel2048::SoundManager::getInstance();
        for (int i = 0; i < 200 && sounds->queuedCount() > 0; ++i) frame();
        testsupport::headless::recorded().clearPlayedEffects();
    }

    int playedCount(const std::string& file) const {
        const auto& played = testsupport::headless::recorded().playedEffects();
        return static_cast<int>(std::count(played.begin(), played.end(), file));
    }

    int eventCount(const std::string& name) const {
        const auto& events = host_.events();
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }

    static constexpr double kMove = 0.175;
    static constexpr double kFrame = 1.0 / 60.0;
};

}  // namespace playtest
