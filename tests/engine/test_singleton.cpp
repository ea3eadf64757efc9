// A process-wide service made once, set up once, whoever asks first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/core/Singleton.h"

namespace {

std::atomic<int> made{0};
std::atomic<int> setUps{0};

class Service {
public:
    bool ready = false;

private:
    friend class engine::Singleton<Service>;
    Service() { ++made; }
};

struct Destroyed {
    Destroyed() { ++made; }
};

TEST(Singleton, RacingFirstCallsMakeAndSetUpOneInstance) {
    std::vector<std::thread> threads;
    std::vector<Service*> seen(8, nullptr);
    std::atomic<bool> go{false};
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            seen[i] = engine::Singleton<Service>::get([](Service& s) {
                ++setUps;
                s.ready = true;
            });
            // Nobody gets the instance before its set-up has run.
            EXPECT_TRUE(seen[i]->ready);
        });
    go = true;
    for (auto& t : threads) t.join();
    for (Service* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(setUps, 1);
    // A later call with another set-up gets the same instance untouched.
    EXPECT_EQ(engine::Singleton<Service>::get([](Service&) { ++setUps; }), seen[0]);
    EXPECT_EQ(setUps, 1);

    using AtExitService = engine::Singleton<Destroyed, engine::AtExit::Destroy>;
    Destroyed* d = AtExitService::get();
    EXPECT_EQ(AtExitService::get(), d);
    EXPECT_EQ(made, 2);
}

}  // namespace
