// Replays a line of the autoplay bench's log on the game's own board model
// and spawn: the seed's random stream, every logged move checked to be a
// move before it is made.
#pragma once

#include <rapidjson/document.h>

#include <cstdlib>
#include <string>

#include "Board.h"
#include "app/AutoplayBench.h"

namespace testsupport {

struct Replayed {
    bool parsed = false;
    std::string problem;  // empty when every move was a move and the game ended with the last
    int score = 0;
    int maxTile = 0;
    int loggedScore = -1;
    int loggedMaxTile = -1;
    unsigned seed = 0;
};

inline Replayed replayLogLine(const std::string& line, const std::string& rules) {
    Replayed out;
    rapidjson::Document doc;
    doc.Parse(line.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("seed") || !doc.HasMember("moves") ||
        !doc.HasMember("score") || !doc.HasMember("maxTile") || !doc.HasMember("msPerMove"))
        return out;
    out.parsed = true;
    out.seed = doc["seed"].GetUint();
    out.loggedScore = doc["score"].GetInt();
    out.loggedMaxTile = doc["maxTile"].GetInt();

    using kavrel2048::Direction;
    std::srand(out.seed);
    kavrel2048::Board board;
    if (rules == "standard") {
        app::spawnTile(board, rules, std::rand);
        app::spawnTile(board, rules, std::rand);
    } else {
        board.spawn(std::rand);
        board.spawn(std::rand);
    }
    const std::string moves = doc["moves"].GetString();
    for (size_t i = 0; i < moves.size(); ++i) {
        const char m = moves[i];
        Direction d = m == 'L'   ? Direction::Left
                      : m == 'R' ? Direction::Right
                      : m == 'U' ? Direction::Up
                                 : Direction::Down;
        if (std::string("LRUD").find(m) == std::string::npos || !board.canSlide(d)) {
            out.problem = "move " + std::to_string(i) + " (" + m + ") is no move";
            return out;
        }
        board.slide(d);
        if (rules == "standard")
            app::spawnTile(board, rules, std::rand);
        else
            board.spawn(std::rand);
    }
    for (Direction d : {Direction::Left, Direction::Right, Direction::Up, Direction::Down})
        if (board.canSlide(d)) out.problem = "the game goes on after the last move";
    out.score = board.score;
    for (const auto& row : board.cells)
        for (int v : row) out.maxTile = v > out.maxTile ? v : out.maxTile;
    return out;
}

}  // namespace testsupport
