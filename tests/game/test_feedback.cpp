// The feedback dialog over the play scene: the e-mail rule, the record it
// builds, the rotation lock while a field is edited, the refusals, and a send
// to the real feedback server, to a server that answers 500 and to no server,
// including a reply that comes back after the dialog has closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DialogManager.h"
#include "FeedbackDialog.h"
#include "GameApplication.h"
#include "MessageBoxLayer.h"
#include "OrientationManager.h"
#include "Setting.h"
#include "ThankDialog.h"
#include "app/SessionRecorder.h"
#include "engine/backend/curl/CurlHttpTransport.h"
#include "engine/events/InputRouter.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "platform/AppConfig.h"
#include "support/GameFixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using kavrel2048::FeedbackDialog;
using kavrel2048::OrientationManager;
using kavrel2048::ValidateUtils;

// --- the e-mail rule ---------------------------------------------------------

struct EmailCase {
    const char* text;
    bool valid;
};

TEST(FeedbackEmailRule, LetterFirstMoreThanFourBytesLastDotAfterLastAt) {
    const EmailCase cases[] = {
        {"a@b.c", true},      // five bytes is enough
        {"a@b.", false},      // four bytes
        {"ab@.c", true},      // nothing required between '@' and '.'
        {"a.b@c", false},     // the last dot before the last at-sign
        {"a.b@c.d", true},    // only the last ones count
        {"ab@c.d@e", false},  // a later at-sign moves past the dot
        {"ab@cd.", false},    // ends with its last dot
        {"ab@cde", false},    // no dot
        {"ab.cde", false},    // no at-sign
        {"@ab.cd", false},    // starts with the at-sign
        {"1ab@c.de", false},  // starts with a digit
        {"\xC3\xA9"
         "a@b.cd",
         false},  // a non-ASCII first byte is no letter
        {"Zed@host.org", true},
        {"", false},
    };
    for (const EmailCase& c : cases) EXPECT_EQ(ValidateUtils::isValidEmailAddress(c.text), c.valid) << c.text;
    EXPECT_FALSE(ValidateUtils::isValidEmailAddress(nullptr));
}

// --- local servers -----------------------------------------------------------

// The feedback server's address is read once per process, so requests for it
// are sent on to whichever server the test runs. Anything else stays off the
// network.
class RedirectTransport : public engine::HttpTransport {
public:
    void routeTo(std::string base) {
        std::lock_guard<std::mutex> lock(mutex_);
        base_ = std::move(base);
    }
    engine::HttpResult perform(const engine::HttpRequest& request, const engine::HttpTimeouts& timeouts,
                               const std::atomic<bool>& stop) override {
        const std::string& from = platform::AppConfig::get().feedbackUrl;
        engine::HttpRequest copy = request;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(request);
            if (copy.url.compare(0, from.size(), from) != 0 || base_.empty()) {
                engine::HttpResult refused;
                refused.errorText = "not routed in this test";
                return refused;
            }
            copy.url = base_ + copy.url.substr(from.size());
        }
        return wire_.perform(copy, timeouts, stop);
    }
    // The feedback posts only: the launch also looks the country up.
    std::vector<engine::HttpRequest> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<engine::HttpRequest> posts;
        for (const engine::HttpRequest& r : seen_)
            if (r.method == engine::HttpMethod::Post) posts.push_back(r);
        return posts;
    }

private:
    engine::CurlHttpTransport wire_;
    std::mutex mutex_;
    std::string base_;
    std::vector<engine::HttpRequest> seen_;
};

// An in-process server for the answers the real one never gives. It can hold
// its answer back until the test lets it go.
class LocalServer {
public:
    LocalServer() {
        server_.Post("/api/feedback", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++arrived_;
            cv_.notify_all();
            cv_.wait(lock, [this] { return !holding_; });
            res.status = status_;
            res.set_content(status_ == 200 ? R"({"status":"ok"})" : "boom", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LocalServer() {
        release();
        while (!server_.is_running() && thread_.joinable()) std::this_thread::yield();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void answer(int status) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holding_ = false;
        }
        cv_.notify_all();
    }
    // A guard against a hang, not a measurement.
    bool waitForArrivals(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 30s, [&] { return arrived_ >= count; });
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    int status_ = 200;
    bool holding_ = false;
    int arrived_ = 0;
};

// kavrel2048-server on a free port, keeping records in the SQLite file `db`.
class FeedbackServerProcess {
public:
    explicit FeedbackServerProcess(const std::string& db) : db_(db) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        // Its stderr must not keep the test's output pipe open should it outlive us.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {binary(), "--db", "sqlite:" + db, "--listen", "127.0.0.1:0"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        stdout_ = fdopen(pipeFds[0], "r");
        char line[128] = {0};
        if (pid_ > 0 && stdout_ && fgets(line, sizeof(line), stdout_))
            sscanf(line, "listening on 127.0.0.1:%d", &port_);
    }
    ~FeedbackServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_) fclose(stdout_);
    }
    static std::string binary() {
#ifdef KAVREL_SERVER_BINARY
        return KAVREL_SERVER_BINARY;
#else
        return std::string(KAVREL_SOURCE_DIR) + "/build/server/kavrel2048-server";
#endif
    }
    int port() const { return port_; }
    // The stored records, one JSON line each, as the export command prints them.
    std::vector<std::string> records() const {
        std::string command = binary() + " --db 'sqlite:" + db_ + "' export feedback";
        std::vector<std::string> out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        std::string text;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) out.push_back(line);
        return out;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string db_;
    pid_t pid_ = -1;
    FILE* stdout_ = nullptr;
    int port_ = 0;
};

// A local port that nothing listens on.
int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// --- the dialog ----------------------------------------------------------------

class Feedback : public testsupport::GameFixture {
protected:
    void SetUp() override {
        testsupport::GameFixture::SetUp();
        auto* loaders = engine::NodeLoaderLibrary::getInstance();
        loaders->registerNodeLoader("FeedbackDialog", kavrel2048::FeedbackDialogLoader::loader());
        loaders->registerNodeLoader("ThankDialog", kavrel2048::ThankDialogLoader::loader());
        transport_ = std::make_shared<RedirectTransport>();
        engine::HttpClient::getInstance()->setTransport(transport_);
        testsupport::headless::recorded().clearShown();
        host_.setDeviceModel("Pixel Test");
        host_.setSystemVersion("14");
    }
    void TearDown() override {
        closeAll();
        engine::HttpClient::getInstance()->shutdown();
        engine::HttpClient::getInstance()->setTransport(nullptr);
        OrientationManager::getInstance()->setCanRotate(true);
        testsupport::GameFixture::TearDown();
    }

    // The dialog stack outlives the test's scenes: leave nothing on it.
    void closeAll() {
        auto* manager = kavrel2048::DialogManager::getInstance();
        for (int i = 0; i < 10 && !manager->getDialogs().empty(); ++i) {
            manager->getDialogs().back()->hide();
            step(0.5);
        }
    }
    // Shown over the play scene, past its opening animation.
    FeedbackDialog* open() {
        launch();
        FeedbackDialog* d = FeedbackDialog::dialog();
        if (!d) return nullptr;
        d->show();
        step(0.4);
        return d;
    }
    void tap(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        engine::Size size = node->getContentSize();
        engine::Vec2 at = node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
        tapAt(at);
    }
    void tapAt(const engine::Vec2& at) {
        auto* input = engine::Director::getInstance()->getInputRouter();
        input->touchDown(1, at);
        input->touchUp(1, at);
        frame();
    }
    // Taps the box and types into it as the window would.
    void type(engine::ui::EditBox* box, const std::string& text) {
        tap(box);
        ASSERT_TRUE(box->isEditing());
        engine::Director::getInstance()->getInputRouter()->textHandler(text);
    }
    void fill(FeedbackDialog* d, const std::string& email, const std::string& feedback) {
        type(d->emailBox, email);
        type(d->feedbackBox, feedback);
        d->feedbackBox->closeKeyboard();
    }
    // Lets every request finish and hands the replies to the main thread.
    void deliver() {
        frame();
        ASSERT_TRUE(engine::HttpClient::getInstance()->waitForIdle(30s)) << "a request never finished";
        frame();
    }
    template <class T>
    static int countInScene() {
        int n = 0;
        for (engine::Node* child : engine::Director::getInstance()->getRunningScene()->getChildren())
            if (dynamic_cast<T*>(child)) ++n;
        return n;
    }
    int events(const std::string& name) const {
        const auto& all = host_.events();
        return static_cast<int>(std::count(all.begin(), all.end(), name));
    }

    std::shared_ptr<RedirectTransport> transport_;
};

TEST_F(Feedback, BuildsBothFieldsInTheirPlaceholders) {
    FeedbackDialog* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(events("OpenFeedback"), 1);
    struct Field {
        engine::ui::EditBox* box;
        engine::Node* holder;
        const char* name;
        const char* placeholder;
        bool multiline;
    };
    for (const Field& f : {Field{d->emailBox, d->emailNode, "emailBox", "Email:", false},
                           Field{d->feedbackBox, d->feedbackNode, "feedbackBox", "Your feedback.", true}}) {
        SCOPED_TRACE(f.name);
        ASSERT_NE(f.box, nullptr);
        EXPECT_EQ(f.box->getParent(), f.holder);
        EXPECT_EQ(f.holder->getChildrenCount(), 1u);
        EXPECT_EQ(f.box->getName(), f.name);
        EXPECT_EQ(f.box->getContentSize().width, f.holder->getContentSize().width);
        EXPECT_EQ(f.box->getContentSize().height, f.holder->getContentSize().height);
        EXPECT_EQ(f.box->getPlaceHolder(), f.placeholder);
        EXPECT_EQ(f.box->isMultiline(), f.multiline);
        EXPECT_EQ(f.box->getDelegate(), d);
    }
    EXPECT_EQ(d->btnSend->getName(), "btnSend");
}

TEST_F(Feedback, RecordKeepsQuotesAndLineBreaksAndCountsStarsFromOne) {
    struct Stars {
        bool stored;
        int value;
        int rating;
    };
    const std::string email = "ab\"c@d.e";
    const std::string text = "He said \"hi\"\nthen left\t\\ \xC3\xA9t\xC3\xA9";
    engine::Settings::getInstance()->setStringForKey("KEY_MY_COUNTRY", "Vietnam");
    for (const Stars& s : {Stars{false, 0, 2}, Stars{true, 0, 1}, Stars{true, 4, 5},
                           Stars{true, std::numeric_limits<int>::max(), 2147483647}}) {
        SCOPED_TRACE(s.rating);
        if (s.stored) engine::Settings::getInstance()->setIntegerForKey("KEY_STAR_RATE", s.value);
        long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        std::string record = FeedbackDialog::buildRecord(email, text);
        long long after = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        EXPECT_EQ(record.find('\n'), std::string::npos);
        EXPECT_EQ(record.rfind("{\"email\": \"", 0), 0u) << record;
        EXPECT_NE(record.find(", \"country\":\"Vietnam\", "), std::string::npos) << record;

        rapidjson::Document doc;
        doc.Parse(record.c_str(), record.size());
        ASSERT_FALSE(doc.HasParseError()) << record;
        const char* keys[] = {"email",   "rating",    "feedback", "os",          "osVersion",  "device",
                              "version", "timestamp", "country",  "packageName", "projectName"};
        ASSERT_EQ(doc.MemberCount(), 11u);
        int i = 0;
        for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m, ++i) {
            EXPECT_STREQ(m->name.GetString(), keys[i]);
            // The rating is a number; every other value is text.
            EXPECT_EQ(m->value.IsString(), std::string(keys[i]) != "rating") << keys[i];
        }
        auto str = [&](const char* key) {
            return std::string(doc[key].GetString(), doc[key].GetStringLength());
        };
        EXPECT_EQ(str("email"), email);
        EXPECT_EQ(str("feedback"), text);
        ASSERT_TRUE(doc["rating"].IsInt());
        EXPECT_EQ(doc["rating"].GetInt(), s.rating);
        EXPECT_EQ(str("os"), "Linux");
        EXPECT_EQ(str("device"), "Pixel Test");
        EXPECT_EQ(str("osVersion"), "14");
        EXPECT_EQ(str("country"), "Vietnam");
        EXPECT_EQ(str("packageName"), platform::AppConfig::get().packageId);
        EXPECT_EQ(str("projectName"), "2048 Kavrel");
        long long stamp = std::stoll(str("timestamp"));
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
    }
}

// A country nobody told the game is null in the record, not the text "null".
TEST_F(Feedback, AnUnknownCountryIsNull) {
    engine::Settings::getInstance()->setStringForKey("KEY_MY_COUNTRY", "");
    std::string record = FeedbackDialog::buildRecord("ab@c.de", "Nice");
    EXPECT_NE(record.find(", \"country\":null, "), std::string::npos) << record;
    rapidjson::Document doc;
    doc.Parse(record.c_str(), record.size());
    ASSERT_FALSE(doc.HasParseError()) << record;
    EXPECT_TRUE(doc["country"].IsNull());
}

TEST_F(Feedback, TheCountryLookupIsOffUntilThePlayerTurnsItOnHere) {
    FeedbackDialog* d = open();
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->btnCountryLookup);
    auto shown = [&] { return d->btnCountryLookup->getTitleForState(engine::ui::ControlState::Normal); };
    EXPECT_FALSE(Setting::usesGeoLookup());
    EXPECT_EQ(shown(), "COUNTRY LOOKUP: OFF");
    tap(d->btnCountryLookup);
    EXPECT_TRUE(Setting::usesGeoLookup());
    EXPECT_TRUE(engine::Settings::getInstance()->getBoolForKey("KEY_GEO_LOOKUP", false));
    EXPECT_EQ(shown(), "COUNTRY LOOKUP: ON");
    tap(d->btnCountryLookup);
    EXPECT_FALSE(Setting::usesGeoLookup());
    EXPECT_EQ(shown(), "COUNTRY LOOKUP: OFF");
    deliver();
}

// However editing ends, the window may turn again afterwards; while it goes
// on, a window-size change is ignored.
TEST_F(Feedback, EditingLocksRotationUntilItEnds) {
    enum class End { ReturnKey, TapElsewhere, DialogCloses };
    for (End end : {End::ReturnKey, End::TapElsewhere, End::DialogCloses}) {
        SCOPED_TRACE(static_cast<int>(end));
        FeedbackDialog* d = open();
        ASSERT_NE(d, nullptr);
        auto* orientation = OrientationManager::getInstance();
        // Held here: when the dialog closes it is freed along with its
        // reference to the box, and the box is still asked afterwards.
        engine::RefPtr<engine::ui::EditBox> email(d->emailBox);
        type(email.get(), "ab@c.de");
        EXPECT_FALSE(orientation->getCanRotate());
        app_->applicationScreenSizeChanged(768, 432);
        EXPECT_EQ(orientation->getOrientation(), kavrel2048::OrientationType::Portrait);

        if (end == End::ReturnKey) {
            engine::Director::getInstance()->getInputRouter()->key("return");
        } else if (end == End::TapElsewhere) {
            tapAt(engine::Vec2(5, 5));
        } else {
            d->hide();
            step(0.5);
            EXPECT_EQ(countInScene<FeedbackDialog>(), 0);
        }
        EXPECT_FALSE(email->isEditing());
        EXPECT_TRUE(orientation->getCanRotate());
        app_->applicationScreenSizeChanged(768, 432);
        EXPECT_EQ(orientation->getOrientation(), kavrel2048::OrientationType::Landscape);
        app_->applicationScreenSizeChanged(432, 768);
        closeAll();
    }
}

TEST_F(Feedback, ReturnInTheFeedbackTextIsALineBreakAndKeepsTheLock) {
    FeedbackDialog* d = open();
    ASSERT_NE(d, nullptr);
    type(d->feedbackBox, "one");
    engine::Director::getInstance()->getInputRouter()->key("return");
    EXPECT_TRUE(d->feedbackBox->isEditing());
    EXPECT_FALSE(OrientationManager::getInstance()->getCanRotate());
    EXPECT_EQ(d->feedbackBox->getText(), "one\n");
}

struct Refusal {
    const char* email;
    const char* feedback;
    const char* message;  // null: the record goes out
};

TEST_F(Feedback, BadInputIsRefusedWithAMessageAndNothingSent) {
    const Refusal cases[] = {
        {"a@b.", "Nice game", "Email wrong format"},
        {"", "Nice game", "Email wrong format"},
        {"ab@c.de", "", "Feedback content is empty"},
        {"a@b.", "", "Email wrong format"},  // the address is checked first
        {"ab@c.de", "   ", nullptr},         // blanks are content
    };
    FeedbackDialog* d = open();
    ASSERT_NE(d, nullptr);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.feedback);
        // A message box is modal: the player closes it before the next try.
        while (kavrel2048::MessageBoxLayer* box = kavrel2048::MessageBoxLayer::top()) box->close();
        testsupport::headless::recorded().clearShown();
        size_t sentBefore = testsupport::headless::recorded().httpRecords().size();
        d->emailBox->setText(c.email);
        d->feedbackBox->setText(c.feedback);
        tap(d->btnSend);
        size_t sent = testsupport::headless::recorded().httpRecords().size() - sentBefore;
        if (c.message) {
            ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);
            EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0].first, "Send feedback error.");
            EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0].second, c.message);
            ASSERT_NE(kavrel2048::MessageBoxLayer::top(), nullptr) << "shown in the game, over the dialog";
            EXPECT_EQ(kavrel2048::MessageBoxLayer::top()->getText(), c.message);
            EXPECT_EQ(sent, 0u);
        } else {
            // The send itself may already have failed (no server here); only
            // the form's own refusal must be absent.
            for (const auto& box : testsupport::headless::recorded().messageBoxes())
                EXPECT_NE(box.first, "Send feedback error.");
            EXPECT_EQ(sent, 1u);
        }
        EXPECT_EQ(countInScene<FeedbackDialog>(), 1);
    }
}

TEST_F(Feedback, SentRecordReachesTheServerThenTheThankYouDialogOpens) {
    testsupport::TempDir out;
    FeedbackServerProcess server(out.path() + "server.db");
    ASSERT_GT(server.port(), 0) << "cannot start " << FeedbackServerProcess::binary();
    transport_->routeTo(server.base());

    FeedbackDialog* d = open();
    ASSERT_NE(d, nullptr);
    const std::string text = "Tiles \"stick\" sometimes,\nafter a merge.";
    fill(d, "ab@c.de", text);
    tap(d->btnSend);
    deliver();

    std::vector<engine::HttpRequest> seen = transport_->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, engine::HttpMethod::Post);
    EXPECT_EQ(seen[0].url, platform::AppConfig::get().feedbackUrl + "/api/feedback");
    EXPECT_EQ(seen[0].headers, std::vector<std::string>{"Content-Type:application/json; charset=utf-8"});

    std::vector<std::string> stored = server.records();
    ASSERT_EQ(stored.size(), 1u);
    rapidjson::Document doc;
    doc.Parse(stored[0].c_str(), stored[0].size());
    ASSERT_TRUE(!doc.HasParseError() && doc.IsObject()) << stored[0];
    EXPECT_STREQ(doc["email"].GetString(), "ab@c.de");
    EXPECT_EQ(std::string(doc["feedback"].GetString(), doc["feedback"].GetStringLength()), text);
    EXPECT_EQ(events("SendFeedback"), 1);
    EXPECT_TRUE(testsupport::headless::recorded().messageBoxes().empty());

    // The thank-you note waits for the form's closing animation.
    EXPECT_EQ(countInScene<kavrel2048::ThankDialog>(), 0);
    step(0.45);
    EXPECT_EQ(countInScene<FeedbackDialog>(), 0);
    EXPECT_EQ(countInScene<kavrel2048::ThankDialog>(), 1);
}

struct Failure {
    const char* what;
    int status;        // 0: nothing listens
    const char* text;  // null: whatever the wire says, after "Error: "
};

TEST_F(Feedback, FailedSendTellsWhyAndKeepsTheFormFilled) {
    LocalServer local;
    for (const Failure& f : {Failure{"refused", 400, "Error: HTTP 400"},
                             Failure{"server error", 500, nullptr}, Failure{"server down", 0, nullptr}}) {
        SCOPED_TRACE(f.what);
        testsupport::headless::recorded().clearShown();
        local.answer(f.status);
        transport_->routeTo(f.status ? local.base() : "http://127.0.0.1:" + std::to_string(closedPort()));
        FeedbackDialog* d = open();
        ASSERT_NE(d, nullptr);
        fill(d, "ab@c.de", "Great game");
        tap(d->btnSend);
        deliver();

        ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);
        EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0].first, "Send feedback fail.");
        const std::string& said = testsupport::headless::recorded().messageBoxes()[0].second;
        if (f.text) {
            EXPECT_EQ(said, f.text);
        } else {
            // Not the transfer library's words: where the game looked, in plain ones.
            EXPECT_EQ(said, "Can't reach Kavrel Online at 127.0.0.1:8765. Is the server running?");
        }
        step(1.0);
        EXPECT_EQ(countInScene<FeedbackDialog>(), 1);
        EXPECT_EQ(countInScene<kavrel2048::ThankDialog>(), 0);
        EXPECT_EQ(d->emailBox->getText(), "ab@c.de");
        EXPECT_EQ(d->feedbackBox->getText(), "Great game");
        EXPECT_EQ(events("SendFeedback"), 0);
        closeAll();
    }
}

// Two taps send two records; the first success closes the form, and the
// second success must not close it again nor open a second thank-you note.
// The server holds both answers until both taps are made: a quick first
// answer would close the form under the second tap.
TEST_F(Feedback, SecondSuccessAfterTheFirstOpensNoSecondThankYou) {
    LocalServer local;
    local.hold();
    transport_->routeTo(local.base());
    FeedbackDialog* d = open();
    ASSERT_NE(d, nullptr);
    fill(d, "ab@c.de", "Again");
    tap(d->btnSend);
    tap(d->btnSend);
    ASSERT_TRUE(local.waitForArrivals(2));
    local.release();
    deliver();
    ASSERT_EQ(transport_->seen().size(), 2u);
    step(0.45);
    EXPECT_EQ(countInScene<FeedbackDialog>(), 0);
    EXPECT_EQ(countInScene<kavrel2048::ThankDialog>(), 1);
}

// The answer is held back until the form has closed and been destroyed; the
// late failure must neither reach the dead dialog nor show a message.
TEST_F(Feedback, ReplyAfterTheDialogHasGoneTouchesNothing) {
    LocalServer local;
    local.answer(500);
    local.hold();
    transport_->routeTo(local.base());
    FeedbackDialog* d = open();
    ASSERT_NE(d, nullptr);
    fill(d, "ab@c.de", "Bye");
    tap(d->btnSend);
    ASSERT_TRUE(local.waitForArrivals(1));
    d->hide();
    step(0.5);
    ASSERT_EQ(countInScene<FeedbackDialog>(), 0);

    local.release();
    deliver();
    step(0.1);
    EXPECT_TRUE(testsupport::headless::recorded().messageBoxes().empty());
    EXPECT_EQ(countInScene<kavrel2048::ThankDialog>(), 0);
}

}  // namespace
