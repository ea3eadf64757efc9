// The trained network: its weights file comes back as written and is
// refused (with the hand-built evaluation in its place) when damaged, its
// value does not depend on which way round the board is, and a learning
// step moves a value towards its target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "solver/NTuple.h"
#include "solver/Search.h"

namespace {

using solver::Bits;
using solver::NetworkRules;
using solver::NTupleNetwork;

Bits randomBoard(std::mt19937& rng) {
    std::uniform_int_distribution<int> exponent(0, 15);
    Bits b = 0;
    for (int cell = 0; cell < 16; ++cell) b |= Bits(exponent(rng)) << (4 * cell);
    return b;
}

void randomWeights(NTupleNetwork& n, std::mt19937& rng) {
    std::uniform_real_distribution<float> w(-100.f, 100.f);
    for (std::size_t i = 0; i < solver::kNetworkEntries; ++i) n.setWeight(i, w(rng));
}

// The board turned a quarter to the right, and mirrored left to right,
// cell by cell.
Bits rotated(Bits b) {
    Bits out = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out = solver::withExponent(out, r, c, solver::exponentAt(b, 3 - c, r));
    return out;
}
Bits mirrored(Bits b) {
    Bits out = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out = solver::withExponent(out, r, c, solver::exponentAt(b, r, 3 - c));
    return out;
}

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class NTupleFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "ntuple-" + std::to_string(::getpid()) + ".ntuple";
        std::mt19937 rng(7);
        randomWeights(written_, rng);
        ASSERT_TRUE(written_.save(path_, NetworkRules::Standard));
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::string path_;
    NTupleNetwork written_;
};

TEST_F(NTupleFile, ComesBackAsWritten) {
    std::string error;
    auto read = NTupleNetwork::load(path_, NetworkRules::Standard, &error);
    ASSERT_TRUE(read) << error;
    for (std::size_t i = 0; i < solver::kNetworkEntries; i += 997)
        ASSERT_EQ(read->weight(i), written_.weight(i)) << i;
    EXPECT_EQ(read->weight(solver::kNetworkEntries - 1), written_.weight(solver::kNetworkEntries - 1));
    std::mt19937 rng(3);
    for (int i = 0; i < 100; ++i) {
        Bits b = randomBoard(rng);
        EXPECT_EQ(read->value(b), written_.value(b));
    }
    EXPECT_LE(readAll(path_).size(), 32u << 20) << "the shipped file must stay small";

    int lines = 0;
    solver::LazyNetwork lazy(path_, NetworkRules::Standard, [&lines](const std::string&) { ++lines; });
    EXPECT_NE(lazy.get(), nullptr);
    EXPECT_EQ(lines, 0);
}

// Each damage is refused by the check made for it; the lazy loader then
// gives no network, says so once, and the search plays as with the
// hand-built evaluation.
TEST_F(NTupleFile, DamagedOrMissingFallsBackToTheHandBuiltEvaluation) {
    const std::vector<unsigned char> good = readAll(path_);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;  // empty: no file at all
        NetworkRules rules;
    };
    std::vector<unsigned char> truncated(good.begin(), good.end() - 1);
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    std::vector<unsigned char> weightFlipped = good;
    weightFlipped[good.size() / 2] ^= 0x10;
    std::vector<unsigned char> magicFlipped = good;
    magicFlipped[0] ^= 0x01;
    std::vector<unsigned char> checksumFlipped = good;
    checksumFlipped[good.size() - 3] ^= 0x80;
    const Case cases[] = {
        {"missing", {}, NetworkRules::Standard},
        {"truncated", truncated, NetworkRules::Standard},
        {"a byte too many", longer, NetworkRules::Standard},
        {"a weight's byte flipped", weightFlipped, NetworkRules::Standard},
        {"the magic flipped", magicFlipped, NetworkRules::Standard},
        {"the checksum flipped", checksumFlipped, NetworkRules::Standard},
        {"trained for the other rules", good, NetworkRules::Game},
    };
    std::mt19937 rng(11);
    std::vector<Bits> boards;
    for (int i = 0; i < 6; ++i) {
        Bits b = randomBoard(rng);
        // Room for a move and a spawn.
        for (int cell = 0; cell < 16; cell += 3) b &= ~(Bits{0xf} << (4 * cell));
        boards.push_back(b);
    }
    solver::SearchLimits limits;
    limits.thinkMs = 0;
    limits.maxDepth = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = path_ + ".damaged";
        std::remove(damaged.c_str());
        if (!c.bytes.empty()) writeAll(damaged, c.bytes);
        std::string error;
        EXPECT_EQ(NTupleNetwork::load(damaged, c.rules, &error), nullptr);
        EXPECT_FALSE(error.empty());

        std::vector<std::string> lines;
        solver::LazyNetwork lazy(damaged, c.rules, [&lines](const std::string& l) { lines.push_back(l); });
        solver::Searcher withFallback(solver::SpawnRules::standard(), solver::defaultEvaluation(), &lazy);
        solver::Searcher handBuilt(solver::SpawnRules::standard());
        for (Bits b : boards) {
            auto a = withFallback.bestMove(b, limits);
            auto h = handBuilt.bestMove(b, limits);
            EXPECT_EQ(a.move, h.move);
            EXPECT_EQ(a.nodes, h.nodes);
        }
        EXPECT_EQ(lazy.get(), nullptr);
        ASSERT_EQ(lines.size(), 1u) << "one line, however often it is asked";
        EXPECT_NE(lines[0].find(damaged), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("hand-built evaluation"), std::string::npos) << lines[0];
        std::remove(damaged.c_str());
    }
}

// A file format or tuple shape changed without retraining would leave the
// game with networks it refuses.
TEST(NTupleNetwork, TheShippedNetworksPassTheirChecks) {
    for (NetworkRules rules : {NetworkRules::Standard, NetworkRules::Game}) {
        std::string error;
        auto n = NTupleNetwork::load(KAVREL_SOURCE_DIR "/Resources/" + solver::networkFileName(rules), rules,
                                     &error);
        ASSERT_TRUE(n) << error;
        // Trained: an empty-ish board early in a game is worth a good score.
        EXPECT_GT(n->value(0x0000000000000011ULL), 1000.f);
    }
}

TEST(NTupleNetwork, ValueIsTheSameUnderTheEightSymmetries) {
    NTupleNetwork n;
    std::mt19937 rng(5);
    randomWeights(n, rng);
    for (int i = 0; i < 200; ++i) {
        const Bits b = randomBoard(rng);
        const float v = n.value(b);
        Bits turned = b;
        for (int quarter = 0; quarter < 4; ++quarter) {
            SCOPED_TRACE(quarter);
            // Sums of the same 48 weights in another order.
            EXPECT_NEAR(n.value(turned), v, 1e-3f * (1.f + std::fabs(v)));
            EXPECT_NEAR(n.value(mirrored(turned)), v, 1e-3f * (1.f + std::fabs(v)));
            turned = rotated(turned);
        }
        ASSERT_EQ(turned, b);
    }
    // Not one sum everywhere: boards that are no images of each other
    // differ.
    EXPECT_NE(n.value(0x1), n.value(0x2));
}

TEST(NTupleLearner, AStepMovesTheValueTowardsItsTargetAndRepeatedStepsReachIt) {
    struct Case {
        Bits board;
        float target;
        float initial;  // every weight of the network
    };
    const Case cases[] = {
        {0x0000000000321021ULL, 5000.f, 0.f},
        {0x1234000056780000ULL, -300.f, 10.f},
        {0x0102030405060708ULL, 20.f, 100.f},
        {0xfedcba9876543210ULL, 1e5f, -2.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        NTupleNetwork n;
        for (std::size_t i = 0; i < solver::kNetworkEntries; ++i) n.setWeight(i, c.initial);
        solver::NTupleLearner learner(n, 0.5f);
        float before = n.value(c.board);
        float error = learner.update(c.board, c.target);
        EXPECT_FLOAT_EQ(error, c.target - before);
        float after = n.value(c.board);
        EXPECT_LT(std::fabs(c.target - after), std::fabs(c.target - before));
        // Towards the target, not past it.
        EXPECT_GT((c.target - after) * (c.target - before), 0.f);
        for (int i = 0; i < 40; ++i) learner.update(c.board, c.target);
        EXPECT_NEAR(n.value(c.board), c.target, 1e-3f * std::fabs(c.target - before));
    }
}

}  // namespace
