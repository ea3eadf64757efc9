// The desktop plugins against an in-process stand-in for the game's server,
// over real sockets: the browser sign-in (state, denial, cancel, the
// 3-minute limit, a server that is down), the token file, graph requests,
// photo shares and leaderboard submissions.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/backend/curl/CurlHttpTransport.h"
#include "engine/files/AtomicFile.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Director.h"
#include "platform/AppConfig.h"
#include "platform/BrowserSignIn.h"
#include "platform/DesktopGameServices.h"
#include "platform/DesktopHostBridge.h"
#include "platform/DesktopSocialNetwork.h"
#include "platform/HttpText.h"
#include "platform/UrlOpener.h"
#include "support/GameFixture.h"

namespace {

using namespace std::chrono_literals;
using platform::DesktopSocialNetwork;

// Any failure of stat counts as no file, also a directory on the way that cannot be searched.
bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// What the server side of the sign-in and the routes the plugins call need.
class StandIn {
public:
    StandIn() {
        server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        // What the browser will be sent to; asked by the game first.
        server_.Get("/oauth/authorize", [](const httplib::Request& req, httplib::Response& res) {
            bool known = req.get_param_value("client_id") != "unregistered";
            res.status = known ? 200 : 400;
            res.set_content(known ? "<p>sign in</p>" : "<p>no such application</p>", "text/html");
        });
        server_.Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            tokenForms_.push_back(req.body);
            res.set_content(tokenReply_, "application/json");
        });
        server_.Post("/oauth/revoke", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            revoked_.push_back(req.get_param_value("token"));
            res.set_content("{}", "application/json");
        });
        server_.Get(R"(/graph/me)", [this](const httplib::Request& req, httplib::Response& res) {
            bool known = req.get_header_value("Authorization") == "Bearer " + liveToken_;
            res.status = known ? 200 : 401;
            res.set_content(known ? R"({"id":"7","name":"Ann"})" : R"({"error":{"message":"no"}})",
                            "application/json");
        });
        server_.Get(R"(/graph/app1/scores)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\x01 not json at all", "text/plain");
        });
        server_.Post("/graph/me/photos", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            photoCaption_ = req.has_file("caption") ? req.get_file_value("caption").content : "";
            photoBytes_ = req.has_file("source") ? req.get_file_value("source").content.size() : 0;
            res.set_content(R"({"id":"ph9"})", "application/json");
        });
        server_.Post(R"(/games/v1/leaderboards/board1/scores)",
                     [](const httplib::Request&, httplib::Response& res) {
                         res.set_content(R"({"beatenScoreTimeSpans":["WEEKLY","DAILY"],"unbeatenScores":[]})",
                                         "application/json");
                     });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~StandIn() {
        while (!server_.is_running() && thread_.joinable()) std::this_thread::yield();
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void setTokenReply(std::string reply) { tokenReply_ = std::move(reply); }
    void setLiveToken(std::string token) { liveToken_ = std::move(token); }
    std::vector<std::string> tokenForms() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tokenForms_;
    }
    std::vector<std::string> revoked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return revoked_;
    }
    std::string photoCaption() {
        std::lock_guard<std::mutex> lock(mutex_);
        return photoCaption_;
    }
    size_t photoBytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return photoBytes_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::string tokenReply_ =
        R"({"access_token":"tok1","token_type":"Bearer","scope":"public_profile user_friends","user_id":"7"})";
    std::string liveToken_ = "tok1";
    std::vector<std::string> tokenForms_;
    std::vector<std::string> revoked_;
    std::string photoCaption_;
    size_t photoBytes_ = 0;
};

// Remembers what the plugin told the game.
struct Heard : platform::SocialNetworkListener, platform::GameServicesListener {
    void onLogin(bool ok, const std::string& message) override {
        logins.emplace_back(ok, message);
        notices.push_back(network ? network->failureNotice() : "");
    }
    void onAPI(const std::string& tag, const std::string& text) override { replies.emplace_back(tag, text); }
    void onSharedSuccess(const std::string& message) override { shared.push_back("ok " + message); }
    void onSharedFailed(const std::string& message) override { shared.push_back("failed " + message); }
    void onConnectionStatusChanged(int status) override { statuses.push_back(status); }
    void onScoreSubmitted(const std::string& board, long score, bool allTime, bool weekly,
                          bool daily) override {
        submitted.push_back(board + " " + std::to_string(score) + " " + std::to_string(allTime) +
                            std::to_string(weekly) + std::to_string(daily));
    }
    std::vector<std::pair<bool, std::string>> logins;
    std::vector<std::pair<std::string, std::string>> replies;
    std::vector<std::string> shared;
    std::vector<int> statuses;
    std::vector<std::string> submitted;
    std::vector<std::string> notices;  // what the plugin had to say with each login
    const platform::SocialNetwork* network = nullptr;
};

class DesktopOnline : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        testsupport::EngineFixture::SetUp();
        engine::HttpClient::getInstance()->setTransport(std::make_shared<engine::CurlHttpTransport>());
    }
    void TearDown() override {
        // The browser threads are joined while the plugin they talk to still exists, and the
        // plugin goes before the HTTP client it sends through is shut down. A thread left joinable
        // would end the whole process when the vector is destroyed.
        for (std::thread& t : browsers_) t.join();
        social_.reset();
        engine::HttpClient::getInstance()->shutdown();
        engine::HttpClient::getInstance()->setTransport(nullptr);
        testsupport::EngineFixture::TearDown();
    }

    std::string tokenPath() const { return dir_.path() + "tokens.json"; }

    // The browser: `answer` turns the authorize address into the redirect it sends back.
    using Answer = std::function<std::string(const std::string& redirect, const std::string& state)>;
    DesktopSocialNetwork& social(Answer answer, const std::string& server = "") {
        std::string base = server.empty() ? standIn_.base() : server;
        auto open = [this, answer](const std::string& url, std::function<void(const std::string&)> failed) {
            opened_.push_back(url);
            browserFailed_ = std::move(failed);
            std::string redirect, state;
            if (!answer || !platform::queryValue(url, "redirect_uri", redirect)) return true;
            platform::queryValue(url, "state", state);
            std::string target = answer(redirect, state);
            if (target.empty()) return true;
            browsers_.emplace_back([this, target, visits = visits_] {
                httplib::Client client("127.0.0.1", std::stoi(target.substr(17, target.find('/', 17) - 17)));
                // A guard against a listener that makes the browser wait, far above any real answer.
                client.set_read_timeout(10, 0);
                for (int i = 0; i < visits; ++i) {
                    auto res = client.Get(target.substr(target.find('/', 17)).c_str());
                    std::lock_guard<std::mutex> lock(pagesMutex_);
                    if (res) pagesSeen_.push_back(res->body);
                }
            });
            return true;
        };
        social_ = std::make_unique<DesktopSocialNetwork>(
            DesktopSocialNetwork::Addresses{base, base + "/graph", base, appId_},
            std::make_shared<platform::TokenFile>(tokenPath()), open);
        social_->setListener(&heard_);
        heard_.network = social_.get();
        social_->init();
        return *social_;
    }
    static Answer code(const std::string& value) {
        return [value](const std::string& redirect, const std::string& state) {
            return redirect + "?code=" + value + "&state=" + state;
        };
    }
    // Runs frames until `done` or the requests on the wire have all been answered twice over.
    void settle(const std::function<bool()>& done) {
        for (int i = 0; i < 50 && !done(); ++i) {
            for (std::thread& t : browsers_) t.join();
            browsers_.clear();
            engine::HttpClient::getInstance()->waitForIdle(10s);
            frame();
        }
    }

    StandIn standIn_;
    Heard heard_;
    std::unique_ptr<DesktopSocialNetwork> social_;
    std::vector<std::string> opened_;
    std::vector<std::thread> browsers_;
    std::function<void(const std::string&)> browserFailed_;
    // How often the browser sends its redirect (a reload, a prefetch, a second tab).
    int visits_ = 1;
    // What the browser was shown when it came back, as it arrived.
    std::mutex pagesMutex_;
    std::vector<std::string> pagesSeen_;
    std::vector<std::string> pagesSeen() {
        for (std::thread& t : browsers_) t.join();
        browsers_.clear();
        std::lock_guard<std::mutex> lock(pagesMutex_);
        return pagesSeen_;
    }
    std::string appId_ = "app1";
};

TEST_F(DesktopOnline, SignInExchangesTheCodeWithItsVerifierAndKeepsTheTokenPrivate) {
    DesktopSocialNetwork& network = social(code("c0de"));
    network.login({"public_profile", "user_friends"});
    settle([&] { return !heard_.logins.empty(); });
    ASSERT_EQ(heard_.logins.size(), 1u);
    EXPECT_TRUE(heard_.logins[0].first) << heard_.logins[0].second;
    EXPECT_TRUE(network.isLoggedIn());
    EXPECT_EQ(network.getUserID(), "7");

    ASSERT_EQ(opened_.size(), 1u);
    const std::string& url = opened_[0];
    std::string challenge, method, scope, redirect;
    // A missing challenge ends the test here, since the comparison with the verifier further down
    // would mean nothing without it.
    ASSERT_TRUE(platform::queryValue(url, "code_challenge", challenge));
    platform::queryValue(url, "code_challenge_method", method);
    platform::queryValue(url, "scope", scope);
    platform::queryValue(url, "redirect_uri", redirect);
    EXPECT_EQ(method, "S256");
    EXPECT_EQ(scope, "public_profile user_friends");
    // rfind with position 0 looks at the start alone, so this checks that the redirect leads back
    // to this machine. The next line checks that nothing follows the callback path.
    EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(redirect.substr(redirect.rfind('/')), "/callback");
    ASSERT_EQ(standIn_.tokenForms().size(), 1u);
    // The form body has the syntax of a query without its question mark; putting one in front lets
    // queryValue read both.
    std::string form = "?" + standIn_.tokenForms()[0], verifier, sentCode, sentRedirect;
    platform::queryValue(form, "code_verifier", verifier);
    platform::queryValue(form, "code", sentCode);
    platform::queryValue(form, "redirect_uri", sentRedirect);
    // The authorize address carried only the hash of the verifier, and the verifier itself is sent
    // with the code. Hashing it again must give the same challenge, or a real server would refuse
    // the exchange.
    EXPECT_EQ(platform::pkceChallenge(verifier), challenge) << "the verifier does not match the challenge";
    // 43 characters is the shortest verifier that PKCE allows.
    EXPECT_GE(verifier.size(), 43u);
    EXPECT_EQ(sentCode, "c0de");
    EXPECT_EQ(sentRedirect, redirect);

    // Asking again for what is already allowed needs no browser.
    network.login({"user_friends"});
    settle([&] { return heard_.logins.size() == 2; });
    ASSERT_EQ(heard_.logins.size(), 2u);
    EXPECT_TRUE(heard_.logins[1].first);
    EXPECT_EQ(opened_.size(), 1u);

    struct stat st {};
    ASSERT_EQ(stat(tokenPath().c_str(), &st), 0);
    // st_mode also holds the file type, so it is masked down to the permission bits. 0600 lets the
    // owner read and write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string file;
    // Reading the token back makes sure that the permissions above belong to a file that really
    // holds it.
    engine::readWholeFile(tokenPath(), file);
    EXPECT_NE(file.find("tok1"), std::string::npos);
}

TEST_F(DesktopOnline, SignInsThatDoNotEndWithAUsableCodeFail) {
    struct Case {
        const char* name;
        Answer answer;
        const char* tokenReply;
        bool ok;
    };
    const Case cases[] = {
        {"denied",
         [](const std::string& r, const std::string& s) { return r + "?error=access_denied&state=" + s; },
         nullptr, false},
        // A request with another state is no answer: it is turned away and the sign-in waits on.
        {"forged state",
         [](const std::string& r, const std::string& s) { return r + "?code=x&state=forged-" + s; }, nullptr,
         false},
        {"token reply unusable", code("c"), "<html>nope</html>", false},
        {"token without user", code("c"), R"({"access_token":"t"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a fresh Heard empties the lists but keeps the object's address, so the plugin
        // of the round before still has a valid listener until social() replaces it.
        heard_ = Heard();
        opened_.clear();
        if (c.tokenReply) standIn_.setTokenReply(c.tokenReply);
        DesktopSocialNetwork& network = social(c.answer);
        network.login({"public_profile"});
        settle([&] { return !heard_.logins.empty(); });
        // For this case settle() runs through all its rounds with no login reported, which shows
        // the sign-in still waiting. cancelLogin() then has to report the failure before it
        // returns, as no frame runs before the check below.
        if (std::string(c.name) == "forged state") {
            EXPECT_TRUE(heard_.logins.empty()) << "a forged answer ended the sign-in";
            network.cancelLogin();
        }
        ASSERT_EQ(heard_.logins.size(), 1u);
        EXPECT_FALSE(heard_.logins[0].first);
        EXPECT_FALSE(network.isLoggedIn());
        // A token file left by one case would also show up in the cases after it, since they share
        // one path.
        EXPECT_FALSE(fileExists(tokenPath()));
    }
}

TEST_F(DesktopOnline, AnAbandonedSignInFailsAfterThreeMinutesAndAServerThatIsDownAtOnce) {
    DesktopSocialNetwork& network = social(nullptr);
    network.login({"public_profile"});
    // The wait for the browser comes first, so that the time stepped below is spent with the
    // sign-in open and not on the requests before it.
    settle([&] { return !opened_.empty(); });
    ASSERT_EQ(opened_.size(), 1u);
    // The two steps lie on either side of the limit: with 180 seconds the first stops at 179.5,
    // where nothing may be reported, and the second reaches 180.5, where the failure must have
    // come.
    step(platform::BrowserSignIn::kAbandonSeconds - 0.5);
    EXPECT_TRUE(heard_.logins.empty());
    step(1.0);
    ASSERT_EQ(heard_.logins.size(), 1u);
    EXPECT_FALSE(heard_.logins[0].first);

    // Nothing listens on the port of a server that has gone.
    std::string gone;
    {
        // The address is copied out before the block ends and the destructor closes the server,
        // which leaves a well-formed address with nobody behind it.
        StandIn brief;
        gone = brief.base();
    }
    heard_ = Heard();
    opened_.clear();
    DesktopSocialNetwork& down = social(code("c"), gone);
    down.login({"public_profile"});
    settle([&] { return !heard_.logins.empty(); });
    ASSERT_EQ(heard_.logins.size(), 1u);
    EXPECT_FALSE(heard_.logins[0].first);
    EXPECT_TRUE(opened_.empty()) << "the browser was sent to a server that is down";
}

TEST_F(DesktopOnline, ATokenTheServerRefusesCountsAsLoggedOutAndLogoutRevokesIt) {
    platform::TokenFile file(tokenPath());
    file.save("social", {"old", "7", "public_profile"});
    file.save("games", {"g1", "7", "games"});
    DesktopSocialNetwork& refused = social(nullptr);
    EXPECT_TRUE(refused.isLoggedIn()) << "until the server has answered";
    settle([&] { return !refused.isLoggedIn(); });
    EXPECT_FALSE(refused.isLoggedIn());
    EXPECT_TRUE(platform::TokenFile(tokenPath()).load("social").empty());
    EXPECT_EQ(platform::TokenFile(tokenPath()).load("games").token, "g1") << "the other slot stays";

    platform::TokenFile(tokenPath()).save("social", {"tok1", "7", "public_profile"});
    DesktopSocialNetwork& kept = social(nullptr);
    settle([] { return false; });
    EXPECT_TRUE(kept.isLoggedIn());
    kept.logout();
    EXPECT_FALSE(kept.isLoggedIn());
    settle([&] { return !standIn_.revoked().empty(); });
    EXPECT_EQ(standIn_.revoked(), std::vector<std::string>{"tok1"});
    EXPECT_TRUE(platform::TokenFile(tokenPath()).load("social").empty());
    platform::TokenFile(tokenPath()).clear("games");
    EXPECT_FALSE(fileExists(tokenPath())) << "the file goes with its last token";
}

TEST_F(DesktopOnline, GraphRepliesOfAnyShapeArriveAsTextAndPhotosAreUploaded) {
    // The token is saved before social() because the plugin picks it up in init(). Its scope
    // includes publish_actions, the permission to post, so that no new sign-in comes between.
    platform::TokenFile(tokenPath()).save("social", {"tok1", "7", "public_profile publish_actions"});
    DesktopSocialNetwork& network = social(nullptr);
    // One path comes without a leading slash and one with it. The first must arrive at
    // /graph/app1/scores; the second has no route, so httplib answers it with a 404.
    network.api("app1/scores", platform::GraphMethod::Get, {}, "TAG_GET_SCORES");
    network.api("/nowhere", platform::GraphMethod::Post, {{"score", "5"}}, "TAG_POST_SCORE");
    settle([&] { return heard_.replies.size() == 2; });
    // Two requests travel side by side: their answers may come in either order.
    std::map<std::string, std::string> replies(heard_.replies.begin(), heard_.replies.end());
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies["TAG_GET_SCORES"], "\x01 not json at all");
    EXPECT_EQ(replies.count("TAG_POST_SCORE"), 1u) << "a 404 is an answer too";

    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'p');
    engine::writeFileAtomically(dir_.path() + "shot.png", png);
    platform::ShareInfo info;
    info.type = platform::ShareInfo::kPhoto;
    info.title = "2048 Kavrel Puzzle";
    info.imagePath = dir_.path() + "shot.png";
    network.dialog(info);
    settle([&] { return !heard_.shared.empty(); });
    ASSERT_EQ(heard_.shared, std::vector<std::string>{"ok ph9"});
    EXPECT_EQ(standIn_.photoCaption(), "2048 Kavrel Puzzle");
    EXPECT_EQ(standIn_.photoBytes(), png.size());
    // The id from the upload reply, ph9, ends up both in the message to the listener and in the
    // address of the page opened afterwards.
    EXPECT_EQ(opened_.back(), standIn_.base() + "/photos/ph9");

    info.imagePath = dir_.path() + "missing.png";
    // There is nothing to send for a file that does not exist, so the failure has to be reported
    // before dialog() returns; no frames are run before the check.
    network.dialog(info);
    ASSERT_EQ(heard_.shared.size(), 2u);
    EXPECT_EQ(heard_.shared[1].rfind("failed", 0), 0u);
}

TEST_F(DesktopOnline, LeaderboardSubmissionsReportTheSpansTheyRaised) {
    platform::TokenFile(tokenPath()).save("games", {"g1", "7", "games"});
    std::vector<std::string> opened;
    platform::DesktopGameServices games(
        {standIn_.base(), standIn_.base() + "/games/v1", standIn_.base(), "app1"},
        std::make_shared<platform::TokenFile>(tokenPath()),
        [&opened](const std::string& url, std::function<void(const std::string&)>) {
            opened.push_back(url);
            return true;
        });
    games.init(&heard_);
    EXPECT_EQ(heard_.statuses, std::vector<int>{platform::GameServicesListener::kSignedIn});
    ASSERT_TRUE(games.isSignedIn());
    games.submitScore("board1", 640);
    settle([&] { return !heard_.submitted.empty(); });
    EXPECT_EQ(heard_.submitted, std::vector<std::string>{"board1 640 011"});
    games.showLeaderboard("board1");
    EXPECT_EQ(opened, std::vector<std::string>{standIn_.base() + "/leaderboards/board1"});
}

TEST_F(DesktopOnline, SignInsThatCannotReachTheBrowserOrTheGameFailAtOnceWithPlainWords) {
    struct Case {
        const char* name;
        std::string appId;
        bool serverUp;
        bool browserGivesUp;
        const char* noticeStart;
        bool opened;
    };
    const Case cases[] = {
        {"server down", "app1", false, false, "Can't reach Kavrel Online at 127.0.0.1:", false},
        {"game unknown to the server", "unregistered", true, false, "Kavrel Online does not know this game",
         false},
        // xdg-open with no browser set up starts, then exits 1.
        {"browser exits non-zero", "app1", true, true, "The sign-in page could not be opened", true},
    };
    std::string gone;
    {
        StandIn brief;
        gone = brief.base();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard_ = Heard();
        opened_.clear();
        browserFailed_ = nullptr;
        appId_ = c.appId;
        DesktopSocialNetwork& network = social(nullptr, c.serverUp ? "" : gone);
        network.login({"public_profile"});
        settle([&] { return !heard_.logins.empty() || !opened_.empty(); });
        if (c.browserGivesUp) {
            ASSERT_TRUE(browserFailed_);
            browserFailed_("xdg-open exited with 1");
            frame();
        }
        ASSERT_EQ(heard_.logins.size(), 1u) << "the sign-in did not end";
        EXPECT_FALSE(heard_.logins[0].first);
        EXPECT_EQ(heard_.notices[0].rfind(c.noticeStart, 0), 0u) << heard_.notices[0];
        EXPECT_EQ(!opened_.empty(), c.opened);
        EXPECT_TRUE(network.failureNotice().empty()) << "the words belong to the one call";
        if (c.browserGivesUp) {
            EXPECT_NE(heard_.notices[0].find(standIn_.base() + "/oauth/authorize"), std::string::npos)
                << "the page's address is shown";
        }
    }
    appId_ = "app1";
}

TEST_F(DesktopOnline, OnlyTheFirstRedirectIsExchangedAndIdleConnectionsDoNotHoldItUp) {
    // Local programs that connect to the sign-in's port and never say a word.
    std::vector<int> idle;
    auto withIdleConnections = [&idle](const std::string& redirect, const std::string& state) {
        int port = std::stoi(redirect.substr(17, redirect.find('/', 17) - 17));
        for (int i = 0; i < 300; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                idle.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
        return redirect + "?code=c0de&state=" + state;
    };
    visits_ = 3;
    DesktopSocialNetwork& network = social(withIdleConnections);
    network.login({"public_profile"});
    settle([&] { return !heard_.logins.empty(); });
    for (int fd : idle) ::close(fd);
    EXPECT_EQ(idle.size(), 300u);
    ASSERT_EQ(heard_.logins.size(), 1u);
    EXPECT_TRUE(heard_.logins[0].first) << heard_.logins[0].second;
    EXPECT_EQ(standIn_.tokenForms().size(), 1u) << "the code was spent more than once";
    visits_ = 1;
}

TEST_F(DesktopOnline, TheBrowserComesBackToAPageInTheGamesLookThatSaysHowItEnded) {
    const struct {
        const char* what;
        Answer answer;
        const char* says;
    } cases[] = {
        // Refused first: once signed in, the next sign-in needs no browser.
        {"refused",
         [](const std::string& redirect, const std::string& state) {
             return redirect + "?error=access_denied&state=" + state;
         },
         "The sign-in was not completed. Go back to the game to try again."},
        {"signed in", code("c0de"), "You are signed in. You can close this tab and go back to the game."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heard_ = Heard();
        DesktopSocialNetwork& network = social(c.answer);
        network.login({"public_profile"});
        settle([&] { return !heard_.logins.empty(); });
        std::vector<std::string> pages = pagesSeen();
        ASSERT_EQ(pages.size(), 1u);
        const std::string& page = pages[0];
        EXPECT_NE(page.find(c.says), std::string::npos) << page;
        // The server's pages' look: its header bar and background, the message on a card.
        for (const char* part : {"<meta name=viewport", "<header>Kavrel 2048</header>", "background:#776e65",
                                 "background:#faf8ef", "<div class=card>"})
            EXPECT_NE(page.find(part), std::string::npos) << part;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        pagesSeen_.clear();
    }
}

TEST_F(DesktopOnline, ATokenThatIsNotPlainTextIsRefused) {
    const char* const replies[] = {
        R"({"access_token":"tok1\r\nX-Injected: 1","token_type":"Bearer","user_id":"7"})",
        R"({"access_token":"tok 1","token_type":"Bearer","user_id":"7"})",
        R"({"access_token":"tok1","token_type":"Bearer","user_id":"7\nX: y"})",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        heard_ = Heard();
        standIn_.setTokenReply(reply);
        DesktopSocialNetwork& network = social(code("c"));
        network.login({"public_profile"});
        settle([&] { return !heard_.logins.empty(); });
        ASSERT_EQ(heard_.logins.size(), 1u);
        EXPECT_FALSE(heard_.logins[0].first);
        EXPECT_FALSE(heard_.notices[0].empty()) << "the player is told the sign-in was stopped";
        EXPECT_FALSE(network.isLoggedIn());
        EXPECT_FALSE(fileExists(tokenPath()));
    }
}

TEST_F(DesktopOnline, AShareWaitingForThePublishPermissionIsNotPostedUnderAnotherAccount) {
    platform::TokenFile(tokenPath()).save("social", {"tok1", "7", "public_profile"});
    standIn_.setTokenReply(
        R"({"access_token":"tok8","token_type":"Bearer","scope":"public_profile publish_actions","user_id":"8"})");
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'p');
    engine::writeFileAtomically(dir_.path() + "shot.png", png);
    DesktopSocialNetwork& network = social(code("c"));
    platform::ShareInfo info;
    info.type = platform::ShareInfo::kPhoto;
    info.title = "2048 Kavrel Puzzle";
    info.imagePath = dir_.path() + "shot.png";
    network.dialog(info);
    settle([&] { return !heard_.shared.empty(); });
    ASSERT_EQ(heard_.shared.size(), 1u);
    EXPECT_EQ(heard_.shared[0].rfind("failed", 0), 0u) << heard_.shared[0];
    EXPECT_EQ(standIn_.photoBytes(), 0u) << "the picture went up under the other account";
}

TEST_F(DesktopOnline, APublishPermissionAlreadyGrantedNeedsNoBrowser) {
    platform::TokenFile(tokenPath()).save("social", {"tok1", "7", "public_profile publish_actions"});
    bool answered = false;
    struct Permission : Heard {
        bool* answered = nullptr;
        void onPermission(bool ok, const std::string&) override { *answered = ok; }
    } heard;
    heard.answered = &answered;
    DesktopSocialNetwork& network = social(code("c"));
    network.setListener(&heard);
    network.requestPublishPermissions({"publish_actions"});
    settle([&] { return answered; });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(opened_.empty()) << "the browser was opened for a permission the token holds";
    network.setListener(&heard_);
}

TEST_F(DesktopOnline, SigningOutOfTheLeaderboardRevokesItsTokenAndKeepsTheOther) {
    auto tokens = std::make_shared<platform::TokenFile>(tokenPath());
    tokens->save("games", {"g1", "7", "games"});
    tokens->save("social", {"tok1", "7", "public_profile"});
    platform::DesktopGameServices games(
        {standIn_.base(), standIn_.base() + "/games/v1", standIn_.base(), "app1"}, tokens, nullptr);
    games.init(&heard_);
    ASSERT_TRUE(games.isSignedIn());
    games.signOut();
    EXPECT_FALSE(games.isSignedIn());
    EXPECT_EQ(heard_.statuses.back(), platform::GameServicesListener::kSignedOut);
    settle([&] { return !standIn_.revoked().empty(); });
    EXPECT_EQ(standIn_.revoked(), std::vector<std::string>{"g1"});
    EXPECT_TRUE(platform::TokenFile(tokenPath()).load("games").empty());
    EXPECT_EQ(platform::TokenFile(tokenPath()).load("social").token, "tok1");
}

TEST(BrowserCommands, FollowTheBrowserConvention) {
    using Commands = std::vector<std::vector<std::string>>;
    const std::string url = "http://127.0.0.1:8765/oauth/authorize?a=1&b=%41";
    struct Case {
        const char* value;
        Commands expected;
    };
    const Case cases[] = {
        {"firefox", {{"firefox", url}}},
        {"firefox --new-tab", {{"firefox", "--new-tab", url}}},
        {"  chromium   --incognito %s  ", {{"chromium", "--incognito", url}}},
        {"open-it --url=%s --quiet", {{"open-it", "--url=" + url, "--quiet"}}},
        {"echo 100%% %s", {{"echo", "100%", url}}},
        {"echo %%s", {{"echo", "%s", url}}},
        {"firefox:w3m %s::lynx", {{"firefox", url}, {"w3m", url}, {"lynx", url}}},
        {"::", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(platform::browserCommands(c.value, url), c.expected);
    }
}

// BROWSER set for the run of one case, and put back.
class BrowserVariable {
public:
    explicit BrowserVariable(const std::string& value) {
        if (const char* old = std::getenv("BROWSER")) old_ = old, had_ = true;
        ::setenv("BROWSER", value.c_str(), 1);
    }
    ~BrowserVariable() {
        if (had_)
            ::setenv("BROWSER", old_.c_str(), 1);
        else
            ::unsetenv("BROWSER");
    }

private:
    std::string old_;
    bool had_ = false;
};

class UrlOpening : public testsupport::EngineFixture {};

// POSIX lets posix_spawn report a program that cannot be run either as an
// error or as a child that exits with 127. glibc does the first on every
// processor; under qemu-user, which runs the child as a plain fork, it is
// the second, and the opener can only hear of it once the child has ended.
bool spawnReportsMissingPrograms() {
    char program[] = "/nonexistent/browser";
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (error == 0) ::waitpid(pid, nullptr, 0);
    return error != 0;
}

TEST_F(UrlOpening, ACommandThatCannotStartOrGivesUpHandsOnToTheNextAndTheLastFailureIsHeard) {
    struct Case {
        const char* browser;
        bool started;
        bool failureHeard;
    };
    const Case cases[] = {
        {"/nonexistent/browser", false, false},        {"false", true, true},
        {"/nonexistent/browser:false", true, true},    {"false:true", true, false},
        {"/nonexistent/browser:true %s", true, false},
    };
    const bool reported = spawnReportsMissingPrograms();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.browser);
        if (!c.started && !reported) continue;
        BrowserVariable browser(c.browser);
        platform::UrlOpener opener(true);
        std::vector<std::string> heard;
        opener.watchNext([&heard](const std::string& why) { heard.push_back(why); });
        EXPECT_EQ(opener.open("http://127.0.0.1:9/page"), c.started);
        opener.waitForPrograms(std::chrono::seconds(30));
        frame();
        EXPECT_EQ(heard.size(), c.failureHeard ? 1u : 0u);
    }
}

}  // namespace

namespace {

TEST(OnlineConfig, AddressesFollowTheServerUnlessSetOneByOne) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string feedback, graph, games, auth, appId, board;
    };
    // Graph, games and auth addresses are derived from the server's unless they have a usable
    // setting of their own, and a slash at the end is cut off. In the third case the ftp address
    // is refused and auth falls back to the server, while the malformed board id gives way to the
    // default. In the last one a bad server address brings back the default without touching the
    // feedback address set beside it.
    const Case cases[] = {
        {{},
         "http://127.0.0.1:8765",
         "http://127.0.0.1:8765/graph",
         "http://127.0.0.1:8765/games/v1",
         "http://127.0.0.1:8765",
         "123456789012345",
         "CgkI2048board"},
        {{{"KAVREL_SERVER_URL", "https://games.example.org/k2048/"}},
         "https://games.example.org/k2048",
         "https://games.example.org/k2048/graph",
         "https://games.example.org/k2048/games/v1",
         "https://games.example.org/k2048",
         "123456789012345",
         "CgkI2048board"},
        {{{"KAVREL_SERVER_URL", "http://10.0.0.2:9000"},
          {"KAVREL_GRAPH_URL", "http://graph.test/v2/"},
          {"KAVREL_AUTH_URL", "ftp://nope"},
          {"KAVREL_FB_APP_ID", "42"},
          {"KAVREL_LEADERBOARD_ID", "bad id/../x"}},
         "http://10.0.0.2:9000",
         "http://graph.test/v2",
         "http://10.0.0.2:9000/games/v1",
         "http://10.0.0.2:9000",
         "42",
         "CgkI2048board"},
        {{{"KAVREL_SERVER_URL", "not a url"}, {"KAVREL_FEEDBACK_URL", "http://fb.test"}},
         "http://fb.test",
         "http://127.0.0.1:8765/graph",
         "http://127.0.0.1:8765/games/v1",
         "http://127.0.0.1:8765",
         "123456789012345",
         "CgkI2048board"},
    };
    for (const Case& c : cases) {
        // The lookup is passed in, so the real environment is neither read nor changed. Null means
        // not set, and the returned pointers stay valid because the case's map outlives the call.
        platform::AppConfig config = platform::AppConfig::load([&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        SCOPED_TRACE(config.serverUrl);
        EXPECT_EQ(config.feedbackUrl, c.feedback);
        EXPECT_EQ(config.graphUrl, c.graph);
        EXPECT_EQ(config.gamesUrl, c.games);
        EXPECT_EQ(config.authUrl, c.auth);
        EXPECT_EQ(config.fbAppId, c.appId);
        EXPECT_EQ(config.leaderboardId, c.board);
    }
}

}  // namespace

namespace {

TEST(OnlineConfig, TheNetworksNameIsKavrelOnlineUnlessAShortOneLineNameIsGiven) {
    struct Case {
        const char* value;
        const char* name;
    };
    const Case cases[] = {{nullptr, "Kavrel Online"},
                          {"Friends of 2048", "Friends of 2048"},
                          {"", "Kavrel Online"},
                          {"   ", "Kavrel Online"},
                          {"Two\nlines", "Kavrel Online"},
                          {"A name far too long to stand in the title of any message box", "Kavrel Online"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        platform::AppConfig config = platform::AppConfig::load([&c](const char* name) -> const char* {
            return std::string(name) == "KAVREL_NETWORK_NAME" ? c.value : nullptr;
        });
        EXPECT_EQ(config.networkName, c.name);
    }
}

// Sharing is refused without a network; a server on this machine needs none.
TEST(OnlineConfig, AServerOnThisMachineCountsAsReachable) {
    struct Case {
        const char* url;
        bool loopback;
    };
    // The host is compared as a whole and without regard to case. Two of the refused hosts begin
    // just like an accepted one, which a comparison of prefixes would let through.
    for (const Case& c : {Case{"http://127.0.0.1:8765", true}, Case{"http://localhost/", true},
                          Case{"https://[::1]:9/x", true}, Case{"http://LOCALHOST:1", true},
                          Case{"http://127.0.0.10", false}, Case{"https://games.example.org", false},
                          Case{"http://localhost.example.org", false}, Case{"not a url", false}})
        EXPECT_EQ(platform::DesktopHostBridge::isLoopbackAddress(c.url), c.loopback) << c.url;
    // With the flag set the answer must be true whatever network the test machine has, so the
    // opposite case is not tried here.
    platform::DesktopHostBridge bridge("");
    bridge.setServerOnThisMachine(true);
    EXPECT_TRUE(bridge.isNetworkAvailable());
}

}  // namespace
