// The phone's real Java plugins (android/) behind JniSocialNetwork and
// JniGameServices, against a real kavrel2048-server on a free port. The
// stand-in activity hands every page it is asked to open to the test, which
// signs in at the server as a person does in the browser and delivers the
// server's answer back to the activity as the phone would.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PluginListeners.h"
#include "ServerHarness.h"
#include "TestJvm.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"
#include "platform/jni/JniGameServices.h"
#include "platform/jni/JniSocialNetwork.h"

namespace {

using servertest::Browser;
using servertest::queryValue;

const char* const kAppId = "123456789012345";  // the stand-in BuildConfig's
const char* const kBoard = "CgkI2048board";
const char* const kRedirect = "com.kavrel.game2048:/oauth2redirect";
const char* const kPassword = "correct horse 2048";
const char* const kView = "android.intent.action.VIEW browsable ";

using jnitest::GamesListener;
using jnitest::nextFrame;
using jnitest::SocialListener;

// Frames until `done` holds; the plugins answer from their own threads and
// over a real socket, so this waits for the answer, at most 20 seconds.
bool framesUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        nextFrame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Everything heard; answers come over a real socket, so they are waited for.
struct Heard : jnitest::Heard {
    // The first line starting with `prefix`, taken out; "" when none came.
    std::string take(const std::string& prefix) {
        std::string found;
        framesUntil([&] {
            for (auto it = lines.begin(); it != lines.end(); ++it) {
                if (it->rfind(prefix, 0) == 0) {
                    found = *it;
                    lines.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One start of the phone app: its classes through a loader of their own
// (their statics are fresh, the preferences on disk are not), SDL's
// activity created, and both plugins in front of them.
struct PhoneApp {
    explicit PhoneApp(Heard& heard)
        : loader(jvm.newLoader(jnitest::classDir("android", "app"))),
          social(jvm.vm(), loader),
          games(jvm.vm(), loader),
          socialListener(heard),
          gamesListener(heard) {
        JNIEnv* env = jvm.env();
        jclass type = jvm.load(loader, "com.kavrel.game2048.AppActivity");
        jmethodID init = env->GetMethodID(type, "<init>", "()V");
        jobject made = env->NewObject(type, init);
        EXPECT_FALSE(env->ExceptionCheck());
        env->DeleteLocalRef(made);  // SDL's activity keeps itself
        activityClass = jvm.load(loader, "android.app.Activity");
        social.setListener(&socialListener);
    }

    // The next page the app opened, as "ACTION [browsable ]URI"; "" when none
    // was opened within `millis`.
    std::string opened(long millis = 20000) {
        JNIEnv* env = jvm.env();
        jmethodID await = env->GetStaticMethodID(activityClass, "stubAwaitStarted", "(J)Ljava/lang/String;");
        auto text = static_cast<jstring>(
            env->CallStaticObjectMethod(activityClass, await, static_cast<jlong>(millis)));
        EXPECT_FALSE(env->ExceptionCheck());
        if (!text) return "";
        std::u16string chars = jvm.chars(text);
        env->DeleteLocalRef(text);
        return std::string(chars.begin(), chars.end());  // addresses are ASCII
    }
    // The system opening the app for `uri`, as when the browser follows the redirect.
    void deliver(const std::string& uri) {
        JNIEnv* env = jvm.env();
        jmethodID open = env->GetStaticMethodID(activityClass, "stubNewIntent", "(Ljava/lang/String;)V");
        jstring text = env->NewStringUTF(uri.c_str());
        env->CallStaticVoidMethod(activityClass, open, text);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            ADD_FAILURE() << "the activity threw on " << uri;
        }
        env->DeleteLocalRef(text);
    }

    jnitest::TestJvm& jvm = jnitest::TestJvm::get();
    jobject loader;
    jclass activityClass = nullptr;
    platform::JniSocialNetwork social;
    platform::JniGameServices games;
    SocialListener socialListener;
    GamesListener gamesListener;
};

class ServerPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        jvm.clearOutput();
        nextFrame();
        db_ = "sqlite:" + dir_.path() + "server.db";
        ASSERT_EQ(admin({"app", "add", kAppId, "--leaderboard", kBoard, "--app-redirect", kRedirect}).code,
                  0);
        for (const char* name : {"alice", "bob"})
            ASSERT_EQ(admin({"user", "add", name}, std::string(kPassword) + "\n").code, 0);
        ASSERT_EQ(admin({"friend", "add", "alice", "bob"}).code, 0);
        std::string problem;
        ASSERT_TRUE(server_.start(db_, {}, problem)) << problem;
        jvm.setProperty("stub.serverUrl", server_.url());
        jvm.setProperty("stub.filesDir", dir_.path() + "files");
    }
    void TearDown() override {
        server_.stop(SIGTERM);
        EXPECT_FALSE(jvm.env()->ExceptionCheck());
        std::string out = jvm.output();
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        for (const std::string& line : heard.lines)
            EXPECT_EQ(line.find("OFF MAIN"), std::string::npos) << line;
    }

    servertest::CommandResult admin(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> all = {"--db", db_};
        all.insert(all.end(), args.begin(), args.end());
        return servertest::runServerCommand(all, input);
    }

    // What a person does with the sign-in page the app opened: signs in
    // (unless the browser already is) and presses Allow or Deny. The address
    // the server sends the browser back to.
    std::string person(Browser& browser, const std::string& opened, const std::string& name,
                       const char* choice = "allow") {
        std::string prefix = kView + server_.url();
        EXPECT_EQ(opened.rfind(prefix + "/oauth/authorize?", 0), 0u) << opened;
        if (opened.rfind(prefix, 0) != 0) return "";
        auto page = browser.get(opened.substr(prefix.size()));
        if (!page || page->status != 200) return "";
        std::multimap<std::string, std::string> form = servertest::formFields(page->body, "/oauth/authorize");
        if (page->body.find("type=\"password\"") != std::string::npos) {
            form.emplace("name", name);
            form.emplace("password", kPassword);
            auto consent = browser.post("/oauth/authorize", form);
            if (!consent || consent->status != 200) return "";
            form = servertest::formFields(consent->body, "/oauth/authorize");
        }
        form.emplace("action", choice);
        auto back = browser.post("/oauth/authorize", form);
        EXPECT_TRUE(back && back->status == 303);
        return back ? back->get_header_value("Location") : "";
    }
    int meStatus(const std::string& token, std::string* body = nullptr) {
        httplib::Client client("127.0.0.1", server_.port());
        auto res = client.Get("/graph/me", {{"Authorization", "Bearer " + token}});
        if (res && body) *body = res->body;
        return res ? res->status : 0;
    }
    // The stand-in keeps the app's private preferences as a properties file.
    std::string preferences() const {
        return readFile(dir_.path() + "shared_prefs/kavrel2048.tokens.properties");
    }
    static std::string property(const std::string& text, const std::string& key) {
        size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) return "";
        at += key.size() + 2;
        return text.substr(at, text.find('\n', at) - at);
    }

    jnitest::TestJvm& jvm = jnitest::TestJvm::get();
    servertest::TempDir dir_;
    std::string db_;
    servertest::ServerProcess server_;
    Heard heard;
};

TEST_F(ServerPlugins, APlayersWholeJourneyFromLoginToLogout) {
    Browser browser(server_.port());
    std::string token;
    {
        PhoneApp app(heard);
        app.social.init();
        app.games.init(&app.gamesListener);
        EXPECT_FALSE(app.social.isLoggedIn());
        EXPECT_FALSE(app.games.isSignedIn());

        // Login: the authorize page in the browser, the answer through the app's scheme.
        app.social.login();
        std::string page = app.opened();
        std::string query = page.substr(page.find('?'));
        EXPECT_EQ(queryValue(query, "client_id"), kAppId);
        EXPECT_EQ(queryValue(query, "redirect_uri"), kRedirect);
        EXPECT_EQ(queryValue(query, "response_type"), "code");
        EXPECT_EQ(queryValue(query, "scope"), "public_profile email user_friends user_games_activity");
        EXPECT_EQ(queryValue(query, "code_challenge_method"), "S256");
        EXPECT_EQ(queryValue(query, "code_challenge").size(), 43u);
        EXPECT_GE(queryValue(query, "state").size(), 16u);
        std::string back = person(browser, page, "alice");
        ASSERT_EQ(back.rfind(std::string(kRedirect) + "?", 0), 0u) << back;
        app.deliver(back);
        EXPECT_EQ(heard.take("login"), "login 1 signed in");
        ASSERT_TRUE(app.social.isLoggedIn());

        // The token is in the app's private preferences, and it is the player's.
        token = property(preferences(), "social.token");
        std::string me;
        ASSERT_EQ(meStatus(token, &me), 200);
        EXPECT_NE(me.find("\"id\":\"" + app.social.getUserID() + "\""), std::string::npos) << me;
        EXPECT_FALSE(app.social.getUserID().empty());

        // Graph requests: the reply's text, whatever its status.
        app.social.api("/me", platform::GraphMethod::Get, {}, "me");
        EXPECT_EQ(heard.take("api me"), "api me " + me);
        app.social.api("/me/scores", platform::GraphMethod::Post, {{"score", "2048"}}, "early post");
        EXPECT_NE(heard.take("api early post").find("\"code\":200"), std::string::npos)
            << "no publish scope yet";

        // A photo share asks for the publish permission first (one click: the
        // browser is signed in), then uploads with the caption and opens the
        // photo's page. The token the wider one replaces is revoked.
        const std::string allScopes = "publish_actions public_profile email user_friends user_games_activity";
        platform::ShareInfo photo;
        photo.type = platform::ShareInfo::kPhoto;
        photo.title = "My best: 2048 \xF0\x9F\x8E\x89";
        photo.imagePath = std::string(KAVREL_SOURCE_DIR) + "/Resources/icon.png";
        app.social.dialog(photo);
        std::string asked = app.opened();
        EXPECT_EQ(queryValue(asked.substr(asked.find('?')), "scope"), allScopes);
        app.deliver(person(browser, asked, "alice"));
        std::string shared = heard.take("shared");
        ASSERT_FALSE(shared.empty()) << ::testing::PrintToString(heard.lines);
        std::string photoId = shared.substr(7);
        EXPECT_EQ(app.opened(), kView + server_.url() + "/photos/" + photoId);
        auto photoPage = browser.get("/photos/" + photoId);
        ASSERT_TRUE(photoPage);
        EXPECT_EQ(photoPage->status, 200);
        EXPECT_NE(photoPage->body.find("My best: 2048 \xF0\x9F\x8E\x89"), std::string::npos);
        EXPECT_TRUE(framesUntil([&] { return meStatus(token) == 401; })) << "the replaced token still works";
        platform::ShareInfo missing = photo;
        missing.imagePath = dir_.path() + "no-such.png";
        app.social.dialog(missing);
        EXPECT_EQ(heard.take("share"), "share failed the picture " + missing.imagePath + " cannot be shared");

        // The publish permission asked on its own, then a score posted and ranked.
        app.social.requestPublishPermissions({"publish_actions"});
        std::string again = app.opened();
        EXPECT_EQ(queryValue(again.substr(again.find('?')), "scope"), allScopes);
        app.deliver(person(browser, again, "alice"));
        EXPECT_EQ(heard.take("permission"), "permission 1 signed in");
        app.social.api("/me/scores", platform::GraphMethod::Post, {{"score", "2048"}}, "post");
        EXPECT_EQ(heard.take("api post"), "api post {\"success\":true}");
        app.social.api(std::string("/") + kAppId + "/scores", platform::GraphMethod::Get,
                       {{"fields", "score"}}, "ranking");
        std::string ranking = heard.take("api ranking");
        EXPECT_NE(ranking.find("\"name\":\"alice\"},\"score\":2048"), std::string::npos) << ranking;
        token = property(preferences(), "social.token");
        EXPECT_EQ(meStatus(token), 200);

        // Game services: a sign-in of their own, scores and the leaderboard page.
        app.games.beginUserInitiatedSignIn();
        std::string games = app.opened();
        EXPECT_EQ(queryValue(games.substr(games.find('?')), "scope"), "games");
        app.deliver(person(browser, games, "alice"));
        EXPECT_EQ(heard.take("status"), "status 1");
        EXPECT_TRUE(app.games.isSignedIn());
        app.games.submitScore(kBoard, 2048);
        EXPECT_EQ(heard.take("submitted"), std::string("submitted ") + kBoard + " 2048 111");
        app.games.submitScore(kBoard, 1024);
        EXPECT_EQ(heard.take("submitted"), std::string("submitted ") + kBoard + " 1024 000");
        app.games.showLeaderboard(kBoard);
        EXPECT_EQ(app.opened(), kView + server_.url() + "/leaderboards/" + kBoard);
        auto board = browser.get(std::string("/leaderboards/") + kBoard);
        ASSERT_TRUE(board);
        EXPECT_NE(board->body.find("alice"), std::string::npos);
        EXPECT_NE(board->body.find("2048"), std::string::npos);
    }

    // A later start is still logged in and signed in; logging out revokes and forgets.
    PhoneApp later(heard);
    later.social.init();
    later.games.init(&later.gamesListener);
    EXPECT_TRUE(later.social.isLoggedIn());
    EXPECT_EQ(heard.take("status"), "status 1");
    later.social.logout();
    EXPECT_FALSE(later.social.isLoggedIn());
    EXPECT_EQ(later.social.getUserID(), "");
    std::string kept = preferences();
    EXPECT_EQ(property(kept, "social.token"), "");
    EXPECT_NE(property(kept, "games.token"), "");
    EXPECT_TRUE(framesUntil([&] { return meStatus(token) == 401; })) << "the token still works after logout";
    later.social.api("/me", platform::GraphMethod::Get, {}, "after");
    EXPECT_NE(heard.take("api after").find("not logged in"), std::string::npos);
    EXPECT_TRUE(heard.lines.empty()) << ::testing::PrintToString(heard.lines);
}

TEST_F(ServerPlugins, SignInsThatEndWithoutAToken) {
    struct Case {
        const char* name;
        // What happens between the app opening the page and the answer.
        std::function<void(PhoneApp&, Browser&, const std::string& page)> act;
        const char* heard;
    };
    const std::vector<Case> cases = {
        {"refused",
         [&](PhoneApp& app, Browser& b, const std::string& page) {
             app.deliver(person(b, page, "bob", "deny"));
         },
         "login 0 the sign-in was refused: access_denied"},
        {"answers that are not its own, then its own",
         [&](PhoneApp& app, Browser& b, const std::string& page) {
             // Taken for its own, any of these would end the sign-in as failed.
             std::string state = queryValue(page.substr(page.find('?')), "state");
             const std::string made = std::string(kRedirect) + "?code=made-up";
             for (const std::string& other :
                  {made + "&state=not-the-state", made, made + "&state=" + state + "&state=" + state,
                   "com.kavrel.game2049:/oauth2redirect" + made.substr(made.find('?')) + "&state=" + state})
                 app.deliver(other);
             app.deliver(person(b, page, "bob"));
         },
         "login 1 signed in"},
        {"a code the server never gave",
         [&](PhoneApp& app, Browser&, const std::string& page) {
             std::string state = queryValue(page.substr(page.find('?')), "state");
             app.deliver(std::string(kRedirect) + "?code=made-up&state=" + state);
         },
         "login 0 the code could not be exchanged: the server answered 400"},
        {"cancelled", [&](PhoneApp& app, Browser&, const std::string&) { app.social.cancelLogin(); },
         "login 0 cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneApp app(heard);
        Browser browser(server_.port());
        app.social.init();
        app.social.login();
        std::string page = app.opened();
        c.act(app, browser, page);
        EXPECT_EQ(heard.take("login"), c.heard);
        EXPECT_EQ(app.social.isLoggedIn(), std::string(c.heard).rfind("login 1", 0) == 0);
        app.social.logout();
        heard.lines.clear();
    }

    // The game services' sign-in ends the same ways, as status 2.
    PhoneApp app(heard);
    Browser browser(server_.port());
    app.games.init(&app.gamesListener);
    app.games.beginUserInitiatedSignIn();
    app.deliver(person(browser, app.opened(), "bob", "deny"));
    EXPECT_EQ(heard.take("status"), "status 2");
    EXPECT_FALSE(app.games.isSignedIn());
}

TEST_F(ServerPlugins, AServerThatIsDownOrRefusesTheTokenEndsInAnAnswerNotAWait) {
    Browser browser(server_.port());
    httplib::Client client("127.0.0.1", server_.port());
    auto revoke = [&](const char* slot) {
        auto res = client.Post("/oauth/revoke", "token=" + property(preferences(), slot),
                               "application/x-www-form-urlencoded");
        ASSERT_TRUE(res && res->status == 200);
    };
    {
        PhoneApp first(heard);
        first.social.init();
        first.social.login({"public_profile"});
        first.deliver(person(browser, first.opened(), "bob"));
        ASSERT_EQ(heard.take("login"), "login 1 signed in");
    }
    // The server forgets the token between two starts: the next start finds out.
    revoke("social.token");
    PhoneApp app(heard);
    app.social.init();
    app.games.init(&app.gamesListener);
    EXPECT_TRUE(framesUntil([&] { return !app.social.isLoggedIn(); }));
    EXPECT_EQ(property(preferences(), "social.token"), "");

    // And while running: the refusal reaches the game and the player is logged out.
    app.social.login({"public_profile"});
    app.deliver(person(browser, app.opened(), "bob"));
    ASSERT_EQ(heard.take("login"), "login 1 signed in");
    app.games.beginUserInitiatedSignIn();
    app.deliver(person(browser, app.opened(), "bob"));
    ASSERT_EQ(heard.take("status"), "status 1");
    revoke("social.token");
    revoke("games.token");
    app.social.api("/me/scores", platform::GraphMethod::Post, {{"score", "16"}}, "refused");
    EXPECT_NE(heard.take("api refused").find("\"code\":190"), std::string::npos);
    EXPECT_FALSE(app.social.isLoggedIn());
    app.games.submitScore(kBoard, 16);
    EXPECT_EQ(heard.take("status"), "status 0");
    EXPECT_FALSE(app.games.isSignedIn());
    EXPECT_EQ(property(preferences(), "games.token"), "");

    // Down: requests answer an error reply (still logged in: nothing says the
    // token is bad), sign-ins fail at once without opening a page.
    app.social.login({"public_profile"});
    app.deliver(person(browser, app.opened(), "bob"));
    ASSERT_EQ(heard.take("login"), "login 1 signed in");
    server_.stop(SIGTERM);
    app.social.api("/me", platform::GraphMethod::Get, {}, "down");
    EXPECT_NE(heard.take("api down").find("\"type\":\"ClientException\""), std::string::npos);
    EXPECT_TRUE(app.social.isLoggedIn());
    app.social.login();
    EXPECT_EQ(heard.take("login").rfind("login 0 the server cannot be reached: ", 0), 0u);
    app.games.beginUserInitiatedSignIn();
    EXPECT_EQ(heard.take("status"), "status 2");
    EXPECT_EQ(app.opened(0), "") << "no page is opened on a server that is not there";
    EXPECT_TRUE(heard.lines.empty()) << ::testing::PrintToString(heard.lines);
}

}  // namespace
