// The leaderboard service in two parts, as phone stores ship it: the plugin,
// set up once with the listener that hears its results, and the services kit
// through which every request is made. A phone build plugs in its store's
// service; the desktop talks to the game's own server (DesktopGameServices).
#pragma once

#include <functional>
#include <string>

namespace platform {

// Every call comes on the main thread, some time after the request.
class GameServicesListener {
public:
    static constexpr int kSignedOut = 0;
    static constexpr int kSignedIn = 1;
    static constexpr int kSignInFailed = 2;

    virtual ~GameServicesListener() = default;
    virtual void onConnectionStatusChanged(int /*status*/) {}
    // The three flags tell which of the all-time, weekly and daily bests the
    // submission raised.
    virtual void onScoreSubmitted(const std::string& /*leaderboard*/, long /*score*/, bool /*isAllTimeBest*/,
                                  bool /*isWeeklyBest*/, bool /*isDailyBest*/) {}
    virtual void onIncrementalAchievementUnlocked(const std::string& /*achievement*/) {}
    virtual void onIncrementalAchievementStep(const std::string& /*achievement*/, double /*step*/) {}
    virtual void onAchievementUnlocked(const std::string& /*achievement*/, bool /*newlyUnlocked*/) {}
    virtual void onAchievementsLoaded(bool /*ok*/) {}
};

// The plugin expects a hook through which it can notify the application's
// scripting side: a number and a text.
using ScriptingNotification = std::function<void(int, const std::string&)>;

class GameServicesPlugin {
public:
    virtual ~GameServicesPlugin() = default;
    virtual void init(GameServicesListener* listener) = 0;
    virtual void setScriptingNotification(ScriptingNotification hook) = 0;

    // The plugin in use, or null when none is installed. Not owned.
    static GameServicesPlugin* current();
    static void setCurrent(GameServicesPlugin* plugin);
    // Grows with every setCurrent, so a new plugin at an old one's address
    // still counts as new.
    static unsigned installation();
};

class ServicesKit {
public:
    virtual ~ServicesKit() = default;
    virtual bool isSignedIn() = 0;
    virtual void beginUserInitiatedSignIn() = 0;
    virtual void submitScore(const std::string& leaderboardId, long score) = 0;
    virtual void showLeaderboard(const std::string& leaderboardId) = 0;
    // Ends the session: the token is given back and forgotten. Kits whose
    // sign-in belongs to the phone ignore it.
    virtual void signOut() {}
    // While onConnectionStatusChanged reports a failed sign-in the player
    // should hear about in plain words, those words; empty otherwise.
    virtual std::string failureNotice() const { return {}; }

    // The kit in use, or null when none is installed. Not owned.
    static ServicesKit* current();
    static void setCurrent(ServicesKit* kit);
};

}  // namespace platform
