// What the JNI plugins' tests listen with: every answer the game would hear,
// as a line of text marked with whether it came on the main thread.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"
#include "platform/GameServices.h"
#include "platform/SocialNetwork.h"

namespace jnitest {

// Runs what the plugins posted to the main thread, as a frame does.
inline void nextFrame() { engine::Director::getInstance()->getScheduler()->update(1.f / 60.f); }

struct Heard {
    std::vector<std::string> lines;
    std::thread::id main = std::this_thread::get_id();
    void add(const std::string& line) {
        lines.push_back((std::this_thread::get_id() == main ? "" : "OFF MAIN ") + line);
    }
};

class SocialListener : public platform::SocialNetworkListener {
public:
    explicit SocialListener(Heard& heard) : heard_(heard) {}
    void onLogin(bool ok, const std::string& m) override {
        heard_.add("login " + std::to_string(ok) + " " + m);
    }
    void onSharedSuccess(const std::string& m) override { heard_.add("shared " + m); }
    void onSharedFailed(const std::string& m) override { heard_.add("share failed " + m); }
    void onSharedCancel() override { heard_.add("share cancelled"); }
    void onAPI(const std::string& tag, const std::string& reply) override {
        heard_.add("api " + tag + " " + reply);
    }
    void onPermission(bool ok, const std::string& m) override {
        heard_.add("permission " + std::to_string(ok) + " " + m);
    }
    void onGetUserInfo(const platform::SocialUser& user) override {
        heard_.add("user " + user.userId + " " + user.name);
    }

private:
    Heard& heard_;
};

class GamesListener : public platform::GameServicesListener {
public:
    explicit GamesListener(Heard& heard) : heard_(heard) {}
    void onConnectionStatusChanged(int status) override { heard_.add("status " + std::to_string(status)); }
    void onScoreSubmitted(const std::string& board, long score, bool a, bool w, bool d) override {
        heard_.add("submitted " + board + " " + std::to_string(score) + " " + std::to_string(a) +
                   std::to_string(w) + std::to_string(d));
    }

private:
    Heard& heard_;
};

}  // namespace jnitest
