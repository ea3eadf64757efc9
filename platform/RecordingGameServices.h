// Game-services test double, plugin and kit in one: remembers what it was
// asked; the test decides when the player is signed in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/GameServices.h"

namespace platform {

class RecordingGameServices : public GameServicesPlugin, public ServicesKit {
public:
    void init(GameServicesListener* listener) override {
        listener_ = listener;
        ++inits_;
    }
    void setScriptingNotification(ScriptingNotification hook) override { hook_ = std::move(hook); }

    bool isSignedIn() override { return signedIn_; }
    void beginUserInitiatedSignIn() override {
        ++signIns_;
        if (signInSucceedsAtOnce_) signedIn_ = true;
    }
    void submitScore(const std::string& leaderboardId, long score) override {
        submissions_.emplace_back(leaderboardId, score);
    }
    void showLeaderboard(const std::string& leaderboardId) override { shown_.push_back(leaderboardId); }
    void signOut() override {
        ++signOuts_;
        signedIn_ = false;
    }
    std::string failureNotice() const override { return notice_; }
    // A sign-in that ended as failed, told in `notice` (empty: nothing to tell).
    void failSignIn(const std::string& notice) {
        notice_ = notice;
        if (listener_) listener_->onConnectionStatusChanged(GameServicesListener::kSignInFailed);
        notice_.clear();
    }

    void setSignedIn(bool signedIn) { signedIn_ = signedIn; }
    // A sign-in that the kit reports as done right when it is asked.
    void setSignInSucceedsAtOnce(bool atOnce) { signInSucceedsAtOnce_ = atOnce; }

    GameServicesListener* listener() const { return listener_; }
    const ScriptingNotification& hook() const { return hook_; }
    int inits() const { return inits_; }
    int signIns() const { return signIns_; }
    int signOuts() const { return signOuts_; }
    const std::vector<std::pair<std::string, long>>& submissions() const { return submissions_; }
    const std::vector<std::string>& shown() const { return shown_; }

private:
    GameServicesListener* listener_ = nullptr;
    ScriptingNotification hook_;
    bool signedIn_ = false;
    bool signInSucceedsAtOnce_ = false;
    int inits_ = 0;
    int signIns_ = 0;
    int signOuts_ = 0;
    std::string notice_;
    std::vector<std::pair<std::string, long>> submissions_;
    std::vector<std::string> shown_;
};

}  // namespace platform
