// The sound queue: one effect per 0.1 s tick, runs of the same request
// collapse, sound off drops requests but still drains, and the switch only
// writes when it changes something.
#include <filesystem>
#include <string>
#include <vector>

#include "PlayTestSupport.h"
#include "engine/files/Settings.h"

namespace {

using kavrel2048::SoundId;
using kavrel2048::SoundManager;

// Swaps the audio backend for a recorder and drives the sound manager's queue through simulated
// time. A test requests sounds, steps the clock and compares the file names that reached the
// recorder with what the ticks should have released. The recorder goes in after the base set-up
// and comes out before the base tear-down, so neither of those reaches it. The sound switch
// outlives a test, so tear-down turns it back on.
class RecordingAudio : public engine::AudioBackend {
public:
    // The id is the running count, so the first effect gets 1; clearing plays starts the ids over.
    int play(const std::string& fullPath, bool loop, float pitch, float pan, float gain) override {
        plays.push_back(std::filesystem::path(fullPath).filename().string());
        lastLoop = loop;
        lastPitch = pitch;
        lastPan = pan;
        lastGain = gain;
        return static_cast<int>(plays.size());
    }
    void stopAll() override { ++stops; }
    std::vector<std::string> plays;
    // These start out opposite to what an effect is expected to pass, so the checks cannot succeed
    // unless play() really ran.
    bool lastLoop = true;
    float lastPitch = 0, lastPan = 1, lastGain = 0;
    int stops = 0;
};

class Sounds : public playtest::PlayTest {
protected:
    void SetUp() override {
        playtest::PlayTest::SetUp();  // leaves the queue empty, right after a tick
        engine::AudioEngine::setBackend(&audio_);
    }
    void TearDown() override {
        // The recorder is a member of the fixture, so the engine must let go of its pointer before
        // the fixture is destroyed.
        engine::AudioEngine::setBackend(nullptr);
        sounds()->setSoundEnable(true);
        playtest::PlayTest::TearDown();
    }
    SoundManager* sounds() const { return SoundManager::getInstance(); }
    RecordingAudio audio_;
};

TEST_F(Sounds, OneEffectPerTickInRequestOrder) {
    sounds()->playSound(SoundId::ButtonTouch);
    sounds()->playSound(SoundId::Win);
    sounds()->playSound(SoundId::GameOver);
    // Stops one frame short of the tick: a request waits for it even when nothing was queued
    // before.
    step(0.1 - kFrame);
    EXPECT_TRUE(audio_.plays.empty());
    step(kFrame);
    EXPECT_EQ(audio_.plays, std::vector<std::string>{"sfx_button_touch.mp3"});
    EXPECT_FALSE(audio_.lastLoop);
    EXPECT_FLOAT_EQ(audio_.lastPitch, 1.f);
    EXPECT_FLOAT_EQ(audio_.lastPan, 0.f);
    EXPECT_FLOAT_EQ(audio_.lastGain, 1.f);
    step(0.1 - kFrame);
    EXPECT_EQ(audio_.plays.size(), 1u);
    // The frame completes the tick at 0.2 s and the rest reaches the one at 0.3 s, so two effects
    // arrive here.
    step(kFrame + 0.1);
    EXPECT_EQ(audio_.plays,
              (std::vector<std::string>{"sfx_button_touch.mp3", "sfx_win.mp3", "sfx_gameover.mp3"}));
    EXPECT_EQ(sounds()->queuedCount(), 0u);
}

TEST_F(Sounds, RunsOfTheSameRequestCollapse) {
    // The second case shows that only neighbours merge: with another sound between them, both
    // moves are played.
    const struct {
        std::vector<SoundId> requests;
        std::vector<std::string> played;
    } cases[] = {
        {{SoundId::Move, SoundId::Move, SoundId::Move}, {"sfx_move.mp3"}},
        {{SoundId::Move, SoundId::ButtonTouch, SoundId::Move},
         {"sfx_move.mp3", "sfx_button_touch.mp3", "sfx_move.mp3"}},
        {{SoundId::Win, SoundId::Win, SoundId::Move, SoundId::Move}, {"sfx_win.mp3", "sfx_move.mp3"}},
    };
    for (const auto& c : cases) {
        audio_.plays.clear();
        for (SoundId id : c.requests) sounds()->playSound(id);
        // Allows one tick per request and one spare, 0.4 s for three requests, so a duplicate that
        // failed to merge would have time to show up.
        step(0.1 * (c.requests.size() + 1));
        EXPECT_EQ(audio_.plays, c.played);
    }
}

TEST_F(Sounds, SameSoundPlayedAgainOnceTheFirstHasLeftTheQueue) {
    sounds()->playSound(SoundId::Move);
    step(0.1);
    sounds()->playSound(SoundId::Move);
    step(0.1);
    EXPECT_EQ(audio_.plays, (std::vector<std::string>{"sfx_move.mp3", "sfx_move.mp3"}));
}

TEST_F(Sounds, SoundOffDropsRequestsAtTheSamePace) {
    sounds()->setSoundEnable(false);
    EXPECT_EQ(audio_.stops, 1);
    sounds()->playSound(SoundId::ButtonTouch);
    sounds()->playSound(SoundId::Win);
    sounds()->playSound(SoundId::GameOver);
    step(0.1);
    EXPECT_EQ(sounds()->queuedCount(), 2u);
    step(0.2);
    EXPECT_EQ(sounds()->queuedCount(), 0u);
    EXPECT_TRUE(audio_.plays.empty());

    // Switching back on plays nothing by itself.
    sounds()->setSoundEnable(true);
    // Three ticks are enough to play all three requests had they been kept instead of dropped.
    step(0.3);
    EXPECT_TRUE(audio_.plays.empty());
    EXPECT_EQ(audio_.stops, 1);
}

TEST_F(Sounds, SwitchWritesOnlyWhenItChanges) {
    auto* settings = engine::Settings::getInstance();
    const std::string file = settings->filePath();
    ASSERT_FALSE(std::filesystem::exists(file));

    sounds()->setSoundEnable(true);  // already on by default
    EXPECT_EQ(settings->values().count("sound_enable"), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(audio_.stops, 0);

    sounds()->setSoundEnable(false);
    EXPECT_FALSE(settings->isDirty());  // flushed at once
    ASSERT_TRUE(std::filesystem::exists(file));
    // Dropping the values in memory makes the next read depend on the file, which shows that the
    // off state was stored.
    settings->resetForTests();
    EXPECT_FALSE(sounds()->soundEnable());

    // Loaded into memory; a write would bring the file back.
    std::filesystem::remove(file);
    sounds()->setSoundEnable(false);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(audio_.stops, 1);
}

}  // namespace
