// Message boxes, opened links and played sounds are kept only while a
// recording is on, so a session played by hand keeps nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/core/Device.h"
#include "engine/files/FileUtils.h"

namespace {

using engine::AudioEngine;
using engine::Device;

TEST(Recording, NothingIsKeptUnlessRecordingIsOn) {
    int shown = 0;
    Device::setMessageBoxHandler([&](const std::string&, const std::string&) { ++shown; });
    Device::setUrlHandler([](const std::string&) { return true; });
    auto* files = engine::FileUtils::getInstance();
    files->setResourceRoot(std::string(KAVREL_SOURCE_DIR) + "/Resources/");
    files->addSearchPath("sound");

    Device::setRecording(false);
    AudioEngine::setRecording(false);
    for (int i = 0; i < 100; ++i) {
        Device::showMessageBox("Alert", "text");
        EXPECT_TRUE(Device::openUrl("https://example.com/"));
        AudioEngine::playEffect("sfx_move.mp3");
    }
    // Still shown and opened; only the lists stay empty.
    EXPECT_EQ(shown, 100);
    EXPECT_TRUE(Device::messageBoxes().empty());
    EXPECT_TRUE(Device::openedUrls().empty());
    EXPECT_TRUE(AudioEngine::playedEffects().empty());

    Device::setRecording(true);
    AudioEngine::setRecording(true);
    Device::showMessageBox("Alert", "kept");
    Device::openUrl("https://example.com/kept");
    AudioEngine::playEffect("sfx_move.mp3");
    ASSERT_EQ(Device::messageBoxes().size(), 1u);
    EXPECT_EQ(Device::messageBoxes()[0].second, "kept");
    EXPECT_EQ(Device::openedUrls(), std::vector<std::string>{"https://example.com/kept"});
    EXPECT_EQ(AudioEngine::playedEffects(), std::vector<std::string>{"sfx_move.mp3"});

    // Turning it off forgets what was kept.
    Device::setRecording(false);
    AudioEngine::setRecording(false);
    EXPECT_TRUE(Device::messageBoxes().empty());
    EXPECT_TRUE(AudioEngine::playedEffects().empty());
    Device::setMessageBoxHandler(nullptr);
    Device::setUrlHandler(nullptr);
    files->reset();
}

}  // namespace
