// The friends' side of the online half at its sizes of trouble: a scores
// reply as long as the 1 MiB reply limit lets it be, merged into the list,
// and a friend's row whose name is 40,000 letters long.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchStage.h"
#include "FacebookHandler.h"
#include "FriendInfo.h"
#include "FriendManager.h"
#include "FriendNode.h"
#include "engine/nodes/Label.h"
#include "platform/RecordingSocialNetwork.h"

namespace {

constexpr int kRows = 19000;

std::string bigReply() {
    std::string reply = R"({"data":[)";
    for (int i = 0; i < kRows; ++i)
        reply += R"({"user":{"id":")" + std::to_string(i) + R"(","name":"F)" + std::to_string(i) +
                 R"("},"score":)" + std::to_string((i * 7919) % 100000) + "},";
    reply += R"({"user":{"id":"me","name":"Me"},"score":1}]})";
    return reply;
}

void BM_FriendsReplyOf19000Rows(benchmark::State& state) {
    bench::Stage stage(432, 768);
    stage.launch();
    platform::RecordingSocialNetwork network;
    platform::SocialNetwork::setCurrent(&network);
    network.setLoggedIn(true, "me");
    kavrel2048::FacebookHandler::getInstance()->login();
    const std::string reply = bigReply();
    for (auto _ : state) {
        state.PauseTiming();
        kavrel2048::FriendManager::getInstance()->clear();
        state.ResumeTiming();
        network.reply(kavrel2048::FacebookHandler::kTagGetScores, reply);
        benchmark::DoNotOptimize(kavrel2048::FriendManager::getInstance()->getFriends().size());
    }
    state.counters["merged"] =
        static_cast<double>(kavrel2048::FriendManager::getInstance()->getFriends().size());
    state.counters["rows"] = kRows;
    state.counters["bytes"] = static_cast<double>(reply.size());
    kavrel2048::FriendManager::getInstance()->clear();
    platform::SocialNetwork::setCurrent(nullptr);
}
BENCHMARK(BM_FriendsReplyOf19000Rows)->Unit(benchmark::kMillisecond);

void BM_RowWithA40000LetterName(benchmark::State& state) {
    bench::Stage stage(432, 768);
    stage.launch();
    kavrel2048::FriendInfo info("7", std::string(40000, 'W'), 2048);
    for (auto _ : state) {
        kavrel2048::FriendNode* row = kavrel2048::FriendNode::node();
        row->setFriendInfo(&info);
        benchmark::DoNotOptimize(row->getChildrenCount());
    }
}
BENCHMARK(BM_RowWithA40000LetterName)->Unit(benchmark::kMillisecond);

}  // namespace
