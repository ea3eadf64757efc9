// Message boxes, opened links, played sounds and HTTP requests are kept only
// by an installed recorder, so a session played by hand keeps nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SessionRecorder.h"
#include "engine/audio/AudioEngine.h"
#include "engine/files/FileUtils.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"

namespace {

using engine::AudioEngine;
using engine::Device;

class SessionRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Device::setMessageBoxHandler([this](const std::string&, const std::string&) { ++shown_; });
        Device::setUrlHandler([this](const std::string&) {
            ++opened_;
            return true;
        });
        auto* files = engine::FileUtils::getInstance();
        files->setResourceRoot(std::string(KAVREL_SOURCE_DIR) + "/Resources/");
        files->addSearchPath("sound");
    }
    void TearDown() override {
        Device::setMessageBoxHandler(nullptr);
        Device::setUrlHandler(nullptr);
        engine::FileUtils::getInstance()->reset();
    }

    // One of each; the request has no transport, so it fails in the next frame.
    void doEverything(const std::string& text) {
        Device::showMessageBox("Alert", text);
        Device::openUrl("https://example.com/" + text);
        Device::openUrl("file:///etc/" + text);  // refused: never opened, never kept
        AudioEngine::playEffect("sfx_move.mp3");
        AudioEngine::playEffect("no_such_sound.mp3");  // not found: never played, never kept
        engine::HttpRequest request;
        request.url = "http://127.0.0.1:9/" + text;
        request.tag = text;
        request.callback = [this](const engine::HttpResponse&) { ++replies_; };
        http_.send(std::move(request));
        engine::Director::getInstance()->getScheduler()->update(0.f);
    }

    engine::HttpClient http_;
    int shown_ = 0;
    int opened_ = 0;
    int replies_ = 0;
};

TEST_F(SessionRecorderTest, KeepsWhatWasShownPlayedAndSentOnlyWhileInstalled) {
    app::SessionRecorder recorder;
    doEverything("before");
    recorder.install(&http_);
    doEverything("during");
    recorder.uninstall();
    doEverything("after");

    // Everything was still shown, opened and answered; only the lists differ.
    EXPECT_EQ(shown_, 3);
    EXPECT_EQ(opened_, 3);
    EXPECT_EQ(replies_, 3);
    using Box = std::pair<std::string, std::string>;
    EXPECT_EQ(recorder.messageBoxes(), std::vector<Box>{Box("Alert", "during")});
    EXPECT_EQ(recorder.openedUrls(), std::vector<std::string>{"https://example.com/during"});
    EXPECT_EQ(recorder.playedEffects(), std::vector<std::string>{"sfx_move.mp3"});
    ASSERT_EQ(recorder.httpRecords().size(), 1u);
    const app::HttpRecord& sent = recorder.httpRecords()[0];
    EXPECT_EQ(sent.url, "http://127.0.0.1:9/during");
    EXPECT_EQ(sent.tag, "during");
    EXPECT_FALSE(sent.answered);
    EXPECT_EQ(sent.errorText, "no HTTP transport installed");
}

TEST_F(SessionRecorderTest, ARequestSentBeforeInstallingIsNeverHalfKept) {
    app::SessionRecorder recorder;
    engine::HttpRequest early;
    early.url = "http://127.0.0.1:9/early";
    http_.send(std::move(early));
    // Its end arrives while the recorder listens; there is no line to finish.
    recorder.install(&http_);
    engine::Director::getInstance()->getScheduler()->update(0.f);
    EXPECT_TRUE(recorder.httpRecords().empty());
}

TEST_F(SessionRecorderTest, ClearingForgetsOnlyWhatItSays) {
    app::SessionRecorder recorder;
    recorder.install(&http_);
    doEverything("one");
    recorder.clearShown();
    EXPECT_TRUE(recorder.messageBoxes().empty());
    EXPECT_TRUE(recorder.openedUrls().empty());
    EXPECT_EQ(recorder.playedEffects().size(), 1u);
    recorder.clearPlayedEffects();
    EXPECT_TRUE(recorder.playedEffects().empty());
    EXPECT_EQ(recorder.httpRecords().size(), 1u);
}

TEST_F(SessionRecorderTest, ARecorderGoneStopsListening) {
    {
        app::SessionRecorder recorder;
        recorder.install(&http_);
    }
    // Would reach a destroyed recorder if it were still installed (ASan).
    doEverything("later");
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(replies_, 1);
}

}  // namespace
