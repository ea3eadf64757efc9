// The online half through the built binaries: kavrel2048-server on a free
// port with a throw-away database, two players who are friends, and the game
// run headless with BROWSER set to a program that signs in the way a person
// does. Logging in from the menu, the friends' ranking, a best score posted
// and on the leaderboard, a shared photo, logging out; and a server that is
// down or answers nonsense.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/BinaryRunner.h"

// Passed to posix_spawn in Server::start, so the server inherits the environment of the test
// process.
extern char** environ;

namespace {

using testsupport::Env;
using testsupport::exists;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

// SetUp registers this id and kBoard with the server, and the score and leaderboard paths asked
// for later are built from them. The registered and the requested values have to stay the same.
const char* const kAppId = "123456789012345";
const char* const kBoard = "CgkI2048board";

// Runs a program to its end with `input` on its standard input.
RunResult runProgram(const std::vector<std::string>& args, const std::string& input,
                     const std::string& scratch) {
    // Plain files stand in for pipes, so a child that prints a lot cannot block on a full pipe
    // while the parent sits in waitpid. `scratch` is used as a bare prefix and has to end in a
    // separator. A second call with the same prefix overwrites the three files, which is harmless
    // because the output has by then been copied into the RunResult.
    std::string inPath = scratch + "stdin.txt", outPath = scratch + "prog-out.txt",
                errPath = scratch + "prog-err.txt";
    writeFile(inPath, input);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY),
            out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
            err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves through _exit, which skips the exit handlers and stdio buffers it
        // copied from the test process. 126 means a redirection could not be opened, and 127 below
        // means the program could not be started.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // execv wants writable char pointers, so they point into a copy of the arguments. The copy
        // must not change once the pointers are taken, and the list has to end in a null pointer.
        // execv does not search PATH, so args[0] must be a path.
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    // A failed fork gives pid -1 and is caught before waitpid, where -1 would mean any child. The
    // result then keeps its default values.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    // A death by signal is reported the way a shell does it: SIGTERM is 15, so the code becomes
    // 143 and cannot pass for a clean exit.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

// kavrel2048-server on 127.0.0.1 and a free port, stopped with SIGTERM.
class Server {
public:
    explicit Server(std::string db) : db_(std::move(db)) {}
    ~Server() { stop(); }

    // Returns once the server has printed its first line, which carries the port it got, so a true
    // result means requests can be sent. On a false result after the spawn the process may still
    // exist; pid_ keeps it, and stop() or the destructor ends it.
    bool start(const std::string& logPath) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in this order: the pipe's write end has to become standard
        // output before both original descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        // Port 0 lets the system pick a free port, so runs side by side do not collide.
        std::vector<std::string> args = {KAVREL_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db",
                                         "sqlite:" + db_};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int spawned = posix_spawn(&pid_, KAVREL_SERVER_BINARY, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its copy of the write end. Otherwise fgets below would wait
        // forever if the server died without printing, since the pipe would not reach its end.
        close(fds[1]);
        if (spawned != 0) {
            // After a failed spawn the value of pid_ is unspecified, and -1 keeps stop() from
            // signalling some other process. The read end is closed by hand because no FILE owns
            // it yet.
            pid_ = -1;
            close(fds[0]);
            return false;
        }
        out_ = fdopen(fds[0], "r");
        char line[256] = {0};
        if (!out_ || !std::fgets(line, sizeof line, out_)) return false;
        std::string text = line;
        size_t colon = text.rfind(':');
        if (text.rfind("listening on", 0) != 0 || colon == std::string::npos) return false;
        port_ = std::atoi(text.c_str() + colon + 1);
        return port_ > 0;
    }
    // May be called more than once: the second test stops the server itself and the destructor
    // calls it again. The pipe is closed after the process has been reaped, so a server writing
    // while it shuts down still has a reader. port_ is kept, which leaves url() usable for a
    // server that is down.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (out_) std::fclose(out_);
        out_ = nullptr;
    }
    // An administration command on the same database.
    RunResult admin(std::vector<std::string> args, const std::string& input,
                    const std::string& scratch) const {
        // Puts the binary and the database option in front, so callers pass just the command, such
        // as user add ann. It works on the database file directly and needs no running server.
        args.insert(args.begin(), {KAVREL_SERVER_BINARY, "--db", "sqlite:" + db_});
        return runProgram(args, input, scratch);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

private:
    std::string db_;
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int port_ = 0;
};

// A saved game a few merges from its end: every swipe left raises the best.
std::string savedGame() {
    // The board is full and the two 8s are its one pair of equal neighbours. By the usual 2048
    // rules the first swipe left makes 16 16 32 and a new tile, the second 32 32, the third 64.
    // With the stored best at 0, the score passes it at 16, then at 48, so each of these swipes
    // gives a best score to post.
    const int cells[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {8, 8, 16, 32}};
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>KEY_COMPLETE_GAME</key><true/><key>key_state</key><true/>"
        "<key>key_sss</key><integer>0</integer><key>key_bbb</key><integer>0</integer>"
        "<key>key_ggg</key><integer>16</integer>";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            plist += "<key>KEY_VALUE_" + std::to_string(r) + std::to_string(c) + "</key><integer>" +
                     std::to_string(cells[r][c]) + "</integer>";
    return plist + "</dict></plist>\n";
}

// A plain char pointer, so scripts wrap it in std::string before joining it to another literal
// with +.
const char* const kPastSplash = "wait 1.6\n";
// Long enough for a sign-in through the browser stand-in or a few requests
// to end: each wait first lets the wire and a started browser finish.
const std::string kSettle = "wait 1\nwait 1\nwait 1\nwait 1\nwait 1\n";

// A test writes a settings file, runs a script with play(), and then reads what the script saved:
// snap(name) adds the command that writes a state file and state(name) parses that same file.
// Names must differ within one script, or the later snapshot replaces the earlier one.
class OnlineJourney : public testsupport::BinaryFixture {
protected:
    // The accounts, the friendship and the app with its leaderboard are written to the database
    // before the server starts on it. The passwords go in through standard input, ended by a
    // newline. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        server_ = std::make_unique<Server>(serverDir_.path() + "online.db");
        ASSERT_EQ(server_->admin({"user", "add", "ann"}, "ann-secret-1\n", scratch("")).code, 0);
        ASSERT_EQ(server_->admin({"user", "add", "bob"}, "bob-secret-1\n", scratch("")).code, 0);
        ASSERT_EQ(server_->admin({"friend", "add", "ann", "bob"}, "", scratch("")).code, 0);
        ASSERT_EQ(server_->admin({"app", "add", kAppId, "--leaderboard", kBoard}, "", scratch("")).code, 0);
        ASSERT_TRUE(server_->start(serverDir_.path() + "server.log")) << "the server did not start";
    }

    // The game gets the server's address, and the program named in BROWSER gets the name and
    // password from the same environment. Its log is printed when bob's login fails.
    Env player(const std::string& name, const std::string& password, const std::string& serverUrl) const {
        return {{"KAVREL_SERVER_URL", serverUrl},
                {"BROWSER", KAVREL_SIGN_IN_BROWSER},
                {"KAVREL_BROWSER_USER", name},
                {"KAVREL_BROWSER_PASSWORD", password},
                {"KAVREL_BROWSER_LOG", scratch("browser.log")}};
    }
    RunResult play(const std::string& script, const std::string& dataDir, const Env& env) {
        // The fixed seed makes the new tiles the same on each run, which the fixed swipe list in
        // the long test depends on.
        return run({"--headless", "--size", "216x384", "--seed", "5", "--data-dir", dataDir, "--script",
                    scriptFile(script)},
                   env);
    }
    std::string snap(const std::string& name) const { return "state " + scratch(name + ".json") + "\n"; }
    rapidjson::Document state(const std::string& name) { return stateAt(scratch(name + ".json"), name); }

    // A GET on the server with a token of the player's token file; the parsed reply.
    rapidjson::Document serverJson(const std::string& target, const std::string& token,
                                   int* status = nullptr) {
        httplib::Client client("127.0.0.1", server_->port());
        auto res = client.Get(target.c_str(), {{"Authorization", "Bearer " + token}});
        rapidjson::Document doc;
        // Stays 0 when no reply came, so a dead connection cannot be mistaken for an HTTP status
        // such as 401.
        if (status) *status = res ? res->status : 0;
        if (res) doc.Parse(res->body.c_str());
        // A missing or unparsable reply becomes an empty object, so callers can ask HasMember and
        // fail with a message instead of tripping a RapidJSON assertion.
        if (!res || doc.HasParseError()) doc.SetObject();
        return doc;
    }
    // Gives an empty string when the file does not parse or the slot is missing, which is how the
    // logout check sees that the token is gone. The tests read two slots, social and games, each
    // with a token of its own.
    static std::string tokenIn(const std::string& dataDir, const char* slot) {
        rapidjson::Document doc;
        doc.Parse(readFile(dataDir + "tokens.json").c_str());
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember(slot)) return {};
        return doc[slot]["token"].GetString();
    }

    // Declared before server_ and so destroyed after it: the server is stopped while the directory
    // with its database and log still exists.
    testsupport::TempDir serverDir_;
    std::unique_ptr<Server> server_;
};

// The URLs of the logged requests with this tag and this status, in log order. An entry without a
// status is skipped. Tags are compared exactly, so dowloadImage must be spelled as the game writes
// it.
std::vector<std::string> urlsOf(const rapidjson::Value& st, const char* tag, int status) {
    std::vector<std::string> out;
    for (const auto& r : st["http"].GetArray())
        if (std::string(r["tag"].GetString()) == tag && r.HasMember("status") &&
            r["status"].GetInt() == status)
            out.push_back(r["url"].GetString());
    return out;
}

// Asks HasMember first because RapidJSON's operator[] asserts on a missing name; a text that is
// not on the screen counts as false.
bool hasText(const rapidjson::Value& st, const std::string& name, const std::string& text) {
    return st["texts"].HasMember(name.c_str()) && st["texts"][name.c_str()].GetString() == text;
}

TEST_F(OnlineJourney, LoginRankingBestScoreLeaderboardShareAndLogout) {
    // Bob plays first: a login, then best scores; the first post asks for the
    // publish permission, the next one lands.
    testsupport::TempDir bobDir;
    writeFile(bobDir.path() + "settings.plist", savedGame());
    std::string bob = std::string(kPastSplash) +
                      "tap-node menuButton\nwait 0.6\ntap-node btnLoginShortcut\n" + kSettle +
                      "tap-node btnKeepGoing\nwait 0.6\n" + "swipe left\n" + kSettle +
                      "swipe left\nwait 1\nwait 1\n" + snap("bob");
    RunResult r = play(bob, bobDir.path(), player("bob", "bob-secret-1", server_->url()));
    ASSERT_EQ(r.code, 0) << r.err;
    rapidjson::Document bobState = state("bob");
    ASSERT_TRUE(bobState["social"]["loggedIn"].GetBool()) << readFile(scratch("browser.log"));
    std::string bobToken = tokenIn(bobDir.path(), "social");
    ASSERT_FALSE(bobToken.empty());
    rapidjson::Document scores = serverJson(std::string("/graph/") + kAppId + "/scores", bobToken);
    ASSERT_TRUE(scores.HasMember("data")) << "bob's score is not on the server";
    ASSERT_EQ(scores["data"].Size(), 1u);
    int bobBest = scores["data"][0]["score"].GetInt();
    EXPECT_GT(bobBest, 0);

    // Ann: the leaderboard button signs her in, a second press submits and
    // shows; the menu logs her in; the ranking lists both; she plays on to
    // the end with new best scores and shares the score screen.
    writeFile(data() + "settings.plist", savedGame());
    std::string ann =
        std::string(kPastSplash) + "tap-node leaderboardButton\n" + kSettle +
        "tap-node leaderboardButton\nwait 1\n" + snap("leaderboard") +
        "tap-node menuButton\nwait 0.6\ntap-node btnLoginShortcut\n" + kSettle + snap("loggedIn") +
        "drag 60 200 330 200\nwait 1\n" + "tap-node btnViewRanking\n" + kSettle + snap("ranking") +
        "tap-node btnBack\nwait 0.6\ndrag 330 200 60 200\nwait 1\ntap-node btnKeepGoing\nwait 0.6\n";
    // With --seed 5 this saved game ends after exactly these swipes.
    for (const char* swipe : {"left", "left", "left", "right", "up", "right", "right", "up", "left", "up"})
        ann += std::string("swipe ") + swipe + "\nwait 1\nwait 1\n";
    ann += snap("played") + "wait 3\ntap-node shareButton\n" + kSettle + snap("shared");
    r = play(ann, data(), player("ann", "ann-secret-1", server_->url()));
    ASSERT_EQ(r.code, 0) << r.err;

    rapidjson::Document board = state("leaderboard");
    EXPECT_TRUE(board["games"]["connected"].GetBool());
    ASSERT_EQ(board["games"]["submissions"].Size(), 1u);
    std::string boardPage = server_->url() + "/leaderboards/" + kBoard;
    bool shown = false;
    for (const auto& u : board["openedUrls"].GetArray()) shown = shown || u.GetString() == boardPage;
    EXPECT_TRUE(shown) << "the leaderboard page was not opened";

    rapidjson::Document in = state("loggedIn");
    EXPECT_TRUE(in["social"]["loggedIn"].GetBool());
    EXPECT_TRUE(in["messageBoxes"].Empty());
    EXPECT_EQ(in["pages"][0].GetInt(), 2) << "the menu stays on its main page after the login";

    rapidjson::Document ranking = state("ranking");
    ASSERT_EQ(ranking["scenes"].Size(), 2u);
    EXPECT_STREQ(ranking["scenes"][1].GetString(), "FriendRankingScreen");
    EXPECT_TRUE(ranking["dialogs"].Empty() || std::string(ranking["dialogs"][0].GetString()) == "MenuDialog");
    EXPECT_TRUE(hasText(ranking, "txtName", "bob")) << "bob ranks first";
    EXPECT_TRUE(hasText(ranking, "txtScore", std::to_string(bobBest)));
    EXPECT_TRUE(hasText(ranking, "txtName#2", "Me"));
    EXPECT_TRUE(hasText(ranking, "txtRank#2", "2"));
    EXPECT_EQ(urlsOf(ranking, "dowloadImage", 200).size(), 2u) << "both pictures came";

    rapidjson::Document played = state("played");
    ASSERT_TRUE(played["game"]["isGameOver"].GetBool()) << "the game did not end; more swipes are needed";
    int annBest = played["game"]["bestScore"].GetInt();
    std::string annToken = tokenIn(data(), "social");
    ASSERT_FALSE(annToken.empty());
    scores = serverJson(std::string("/graph/") + kAppId + "/scores", annToken);
    ASSERT_TRUE(scores.HasMember("data"));
    bool annListed = false;
    for (const auto& row : scores["data"].GetArray())
        annListed = annListed || (std::string(row["user"]["name"].GetString()) == "ann" &&
                                  row["score"].GetInt() == annBest);
    EXPECT_TRUE(annListed) << "ann's best score " << annBest << " is not on the server";
    std::string gamesToken = tokenIn(data(), "games");
    rapidjson::Document top = serverJson(
        std::string("/games/v1/leaderboards/") + kBoard + "/scores/player?timeSpan=ALL_TIME", gamesToken);
    ASSERT_TRUE(top.HasMember("entry") && top["entry"].IsObject()) << "ann is not on the leaderboard";
    EXPECT_EQ(top["entry"]["score"].GetInt(), annBest);

    rapidjson::Document shared = state("shared");
    ASSERT_EQ(urlsOf(shared, "sharePhoto", 200).size(), 1u) << "the photo was not taken";
    bool photoOpened = false;
    for (const auto& u : shared["openedUrls"].GetArray())
        photoOpened = photoOpened || std::string(u.GetString()).rfind(server_->url() + "/photos/", 0) == 0;
    EXPECT_TRUE(photoOpened) << "the photo page was not opened";

    // The next start is still logged in; logging out removes and revokes the token.
    std::string out = std::string(kPastSplash) + "tap-node menuButton\nwait 0.6\n" + snap("again") +
                      "tap-node btnLogoutShortcut\nwait 1\n" + snap("loggedOut");
    // Signed in to both: the file holds both, and a restart keeps both.
    EXPECT_EQ(tokenIn(data(), "social"), annToken);
    EXPECT_EQ(tokenIn(data(), "games"), gamesToken);
    r = play(out, data(), player("ann", "ann-secret-1", server_->url()));
    ASSERT_EQ(r.code, 0) << r.err;
    rapidjson::Document again = state("again");
    EXPECT_TRUE(again["social"]["loggedIn"].GetBool());
    EXPECT_TRUE(again["games"]["connected"].GetBool());
    rapidjson::Document gone = state("loggedOut");
    EXPECT_FALSE(gone["social"]["loggedIn"].GetBool());
    EXPECT_FALSE(gone["games"]["connected"].GetBool()) << "the leaderboard is still signed in";
    EXPECT_EQ(tokenIn(data(), "social"), "") << "the token is still in the file";
    EXPECT_EQ(tokenIn(data(), "games"), "") << "the leaderboard's token is still in the file";
    EXPECT_FALSE(exists(data() + "tokens.json"));
    int status = 0;
    serverJson("/graph/me", annToken, &status);
    EXPECT_EQ(status, 401) << "the token still works on the server";
    serverJson(std::string("/games/v1/leaderboards/") + kBoard + "/scores/player?timeSpan=ALL_TIME",
               gamesToken, &status);
    EXPECT_EQ(status, 401) << "the leaderboard's token still works on the server";
}

TEST_F(OnlineJourney, ASignInThatCannotGoOnSaysWhyAtOnceAndEndsAsAFailedLogin) {
    struct Case {
        const char* name;
        std::string browser;
        std::string appId;
        std::string text;
    };
    const std::string page = server_->url() + "/oauth/authorize";
    const Case cases[] = {
        {"no browser program", "/nonexistent/browser", kAppId,
         "The sign-in page could not be opened in a browser. Its address: " + page},
        // What xdg-open does with no browser set up: it starts and exits 1.
        {"browser exits 1", "false", kAppId,
         "The sign-in page could not be opened in a browser. Its address: " + page},
        {"game unknown to the server", KAVREL_SIGN_IN_BROWSER, "999999999999999",
         "Kavrel Online does not know this game (app id 999999999999999). Ask whoever runs the server to add "
         "it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        writeFile(dir.path() + "settings.plist", testsupport::kReturningPlayer);
        std::string script = std::string(kPastSplash) +
                             "tap-node menuButton\nwait 0.6\ntap-node btnLoginShortcut\n" + kSettle +
                             snap("failed");
        Env env = player("ann", "ann-secret-1", server_->url());
        for (auto& entry : env)
            if (entry.first == "BROWSER") entry.second = c.browser;
        env.emplace_back("KAVREL_FB_APP_ID", c.appId);
        RunResult r = play(script, dir.path(), env);
        ASSERT_EQ(r.code, 0) << r.err;
        rapidjson::Document failed = state("failed");
        EXPECT_FALSE(failed["social"]["loggedIn"].GetBool());
        ASSERT_EQ(failed["messageBoxes"].Size(), 1u);
        EXPECT_STREQ(failed["messageBoxes"][0]["title"].GetString(), "Kavrel Online");
        EXPECT_EQ(failed["messageBoxes"][0]["text"].GetString(), c.text);
        EXPECT_EQ(failed["dialogs"].Size(), 1u) << "the waiting dialog closed, the menu stays";
        EXPECT_FALSE(exists(dir.path() + "tokens.json"));
    }
}

TEST_F(OnlineJourney, AServerThatIsDownOrAnswersNonsenseEndsInMessagesAndTheGameGoesOn) {
    // Nonsense: every route answers, none of it usable; the authorize page
    // sends the browser straight back with a code, so the token exchange is
    // what fails.
    httplib::Server nonsense;
    nonsense.Get("/oauth/authorize", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("redirect_uri") +
                         "?code=x&state=" + req.get_param_value("state"));
    });
    nonsense.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content("{\"data\": [nonsense", "application/json");
    });
    int port = nonsense.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { nonsense.listen_after_bind(); });

    // A port nobody listens on: the server is down.
    server_->stop();
    const std::string down = server_->url();

    for (const std::string& url : {down, "http://127.0.0.1:" + std::to_string(port)}) {
        SCOPED_TRACE(url);
        testsupport::TempDir dir;
        writeFile(dir.path() + "settings.plist", testsupport::kReturningPlayer);
        std::string script =
            std::string(kPastSplash) + "tap-node menuButton\nwait 0.6\n" + "tap-node btnLoginShortcut\n" +
            kSettle + snap("failed") + "tap-node messageBoxOk\nwait 0.3\n" +
            "tap-node btnKeepGoing\nwait 0.6\nswipe left\nwait 0.3\nswipe up\nwait 0.3\n" + snap("after");
        RunResult r = play(script, dir.path(), player("ann", "ann-secret-1", url));
        ASSERT_EQ(r.code, 0) << r.err;
        rapidjson::Document failed = state("failed");
        EXPECT_FALSE(failed["social"]["loggedIn"].GetBool());
        ASSERT_EQ(failed["messageBoxes"].Size(), 1u);
        EXPECT_STREQ(failed["messageBoxes"][0]["title"].GetString(), "Kavrel Online");
        // No server: the player is told where the game looked; nonsense is a plain failed login.
        std::string told = url == down
                               ? "Can't reach Kavrel Online at 127.0.0.1:" + std::to_string(server_->port()) +
                                     ". Is the server running?"
                               : "Login fail, please try again!";
        EXPECT_EQ(failed["messageBoxes"][0]["text"].GetString(), told);
        EXPECT_EQ(failed["dialogs"].Size(), 1u) << "the waiting dialog closed";
        rapidjson::Document after = state("after");
        EXPECT_TRUE(after["dialogs"].Empty());
        EXPECT_FALSE(exists(dir.path() + "tokens.json"));
        if (url == down) {
            EXPECT_TRUE(failed["openedUrls"].Empty()) << "no browser is sent to a dead server";
        }
    }
    nonsense.stop();
    serving.join();
}

TEST_F(OnlineJourney, OfflineTheGameContactsNoServerAndALoginFailsAtOnce) {
    writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
    std::string script = std::string(kPastSplash) +
                         "tap-node menuButton\nwait 0.6\ntap-node btnLoginShortcut\n" + kSettle +
                         "tap-node messageBoxOk\nwait 0.3\ntap-node btnKeepGoing\nwait 0.6\n" +
                         "tap-node leaderboardButton\n" + kSettle + snap("offline");
    // The server is up and the name and password are right, so KAVREL_OFFLINE is the one thing
    // that can keep the login and the leaderboard from working.
    Env env = player("ann", "ann-secret-1", server_->url());
    env.emplace_back("KAVREL_OFFLINE", "1");
    RunResult r = play(script, data(), env);
    ASSERT_EQ(r.code, 0) << r.err;
    rapidjson::Document st = state("offline");
    // Covers the whole run, since the snapshot is taken last, after both the login and the
    // leaderboard button were tried.
    EXPECT_TRUE(st["http"].Empty()) << "an offline game sent a request";
    EXPECT_TRUE(st["openedUrls"].Empty());
    EXPECT_FALSE(st["social"]["loggedIn"].GetBool());
    EXPECT_FALSE(st["games"]["connected"].GetBool());
    EXPECT_TRUE(st["games"]["submissions"].Empty());
    EXPECT_TRUE(st["dialogs"].Empty());
}

}  // namespace
