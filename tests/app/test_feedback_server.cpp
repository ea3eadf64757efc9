// The feedback-server binary on a free port: stored records, refused bodies,
// paths and sizes, concurrent posts, SIGTERM; and the configuration that
// points the game at it.
#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/core/Log.h"
#include "platform/AppConfig.h"
#include "BinaryRunner.h"

namespace {

using Record = std::map<std::string, std::string>;

// The record as the game writes it: its own spacing, every value a string.
std::string gameRecordText(const Record& r) {
    // The JSON writer does the escaping and adds surrounding quotes, which are then cut off
    // because the caller supplies its own. For example, a"b is written as "a\"b" and comes back as
    // a\"b.
    auto esc = [](const std::string& text) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
        std::string quoted = buffer.GetString();
        return quoted.substr(1, quoted.size() - 2);
    };
    // at() throws if a field is absent, so a record must hold all the names used here. Tests
    // further down search this text for exact pieces, such as the email field with its space and
    // comma; if the spacing changes, find returns npos and their replace calls throw.
    return "{\"email\": \"" + esc(r.at("email")) + "\", \"rating\": \"" + esc(r.at("rating")) +
           "\", \"feedback\": \"" + esc(r.at("feedback")) + "\", \"os\": \"" + esc(r.at("os")) +
           "\", \"osVersion\": \"" + esc(r.at("osVersion")) + "\", \"device\": \"" + esc(r.at("device")) +
           "\", \"version\": \"" + esc(r.at("version")) + "\", \"timestamp\": \"" + esc(r.at("timestamp")) +
           "\", \"country\":\"" + esc(r.at("country")) + "\", \"packageName\": \"" + esc(r.at("packageName")) +
           "\", \"projectName\": \"" + esc(r.at("projectName")) + "\"}";
}

Record sampleRecord() {
    // The feedback value mixes a newline, quotes, a tab, a backslash and two-byte UTF-8
    // characters, so a server that stored the newline unescaped would split the record over two
    // lines. The number of fields, 11, is also what the concurrency test expects from each stored
    // line.
    return {{"email", "ab@c.de"},
            {"rating", "2"},
            {"feedback", "Line one\nline \"two\"\t\\ and \xC3\xA9t\xC3\xA9"},
            {"os", "Android"},
            {"osVersion", "Linux 6.1"},
            {"device", "desktop"},
            {"version", "1.0.0"},
            {"timestamp", "1700000000123"},
            {"country", "Viet Nam"},
            {"packageName", "com.kavrel.game2048"},
            {"projectName", "2048 Kavrel"}};
}

#ifdef KAVREL_FEEDBACK_SERVER

// Gives each test its own temporary directory, server and output file, so a test that expects
// nothing stored cannot see records from another.
class FeedbackServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        outPath_ = dir_.path() + "feedback.jsonl";
        std::string problem;
        // A fatal failure in SetUp keeps the test body from running, so no test posts to a server
        // that did not start. The port is known only after the start.
        ASSERT_TRUE(server_.start(outPath_, &problem)) << problem;
        port_ = server_.port();
        ASSERT_GT(port_, 0);
    }

    httplib::Result post(const std::string& body, const std::string& path = "/api/feedback") {
        // A new client for each call means the threads of the concurrency test share no
        // connection. The result is empty when no response arrived, so callers must test it before
        // reading the status.
        httplib::Client client("127.0.0.1", port_);
        httplib::Headers headers = {{"Content-Type", "application/json; charset=utf-8"}};
        return client.Post(path.c_str(), headers, body, "application/json; charset=utf-8");
    }

    // Reads the file afresh on each call. A file that cannot be opened gives an empty list, so the
    // checks for nothing stored hold whether the file is absent or empty. A last line without a
    // newline is returned too.
    std::vector<std::string> storedLines() const {
        std::ifstream in(outPath_, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static Record parseRecord(const std::string& line) {
        rapidjson::Document doc;
        doc.Parse(line.c_str(), line.size());
        Record record;
        // Text that is not a JSON object gives an empty record, which callers notice because it
        // neither equals the sent record nor has its 11 fields.
        if (doc.HasParseError() || !doc.IsObject()) return record;
        for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
            // A value that is not a string becomes a marker text, so a number 2 in place of "2"
            // breaks the comparison instead of hitting a string accessor on the wrong type.
            record[m->name.GetString()] =
                m->value.IsString() ? std::string(m->value.GetString(), m->value.GetStringLength()) : "<not a string>";
        }
        return record;
    }

    // Members are destroyed in reverse order, so server_ goes before dir_, whose path holds the
    // file the server writes.
    testsupport::TempDir dir_;
    std::string outPath_;
    testsupport::FeedbackServer server_;
    int port_ = 0;
};

TEST_F(FeedbackServerTest, StoresTheGamesRecordAsOneLineThatReadsBackEqual) {
    Record sent = sampleRecord();
    auto res = post(gameRecordText(sent));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // The file is read right after the 200 arrives, so the server must have made the record
    // readable before it answers.
    std::vector<std::string> lines = storedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parseRecord(lines[0]), sent);
}

TEST_F(FeedbackServerTest, RefusesBadBodiesAndStoresNothing) {
    Record wrongType = sampleRecord();
    std::string numberRating = gameRecordText(wrongType);
    numberRating.replace(numberRating.find("\"2\""), 3, "2");
    std::string missing = gameRecordText(sampleRecord());
    // The comma goes along with the field, so the rest stays valid JSON and the refusal can only
    // come from the missing name.
    missing.replace(missing.find("\"email\": \"ab@c.de\", "), std::string("\"email\": \"ab@c.de\", ").size(), "");
    std::string extra = gameRecordText(sampleRecord());
    // size() - 1 is the position of the closing brace, so the new field lands inside the object
    // and the text remains well formed.
    extra.insert(extra.size() - 1, ", \"extra\": \"x\"");
    std::string repeated = gameRecordText(sampleRecord());
    repeated.insert(repeated.size() - 1, ", \"email\": \"again@x.yz\"");
    std::string badUtf8 = gameRecordText(sampleRecord());
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and not a continuation
    // byte, which makes the sequence invalid.
    badUtf8.replace(badUtf8.find("Viet Nam"), 8, "\xC3\x28");

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not JSON", "email=ab@c.de&rating=2"},
        {"array", "[" + gameRecordText(sampleRecord()) + "]"},
        {"string", "\"hello\""},
        {"empty object", "{}"},
        {"field missing", missing},
        {"number instead of string", numberRating},
        {"unknown field", extra},
        {"field twice", repeated},
        {"trailing text", gameRecordText(sampleRecord()) + " x"},
        {"broken UTF-8", badUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto res = post(c.second);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
    // Checked once after all the bodies, so a single refused record that was written anyway would
    // show up here.
    EXPECT_TRUE(storedLines().empty());
}

TEST_F(FeedbackServerTest, OtherPathsAndMethodsAreNotFound) {
    httplib::Client client("127.0.0.1", port_);
    std::string body = gameRecordText(sampleRecord());
    // A wrong method on the right path must give 404 as well, and the path with one extra letter
    // must not match as a prefix.
    auto getFeedback = client.Get("/api/feedback");
    auto postElsewhere = client.Post("/api/feedbacks", body, "application/json");
    auto putFeedback = client.Put("/api/feedback", body, "application/json");
    auto root = client.Get("/");
    for (auto* res : {&getFeedback, &postElsewhere, &putFeedback, &root}) {
        ASSERT_TRUE(*res);
        EXPECT_EQ((*res)->status, 404);
    }
    EXPECT_TRUE(storedLines().empty());
}

TEST_F(FeedbackServerTest, BodyOver64KiBIsTooLarge) {
    Record big = sampleRecord();
    // 65 * 1024 is 66560 bytes, so this field alone passes the limit of 65536. The answer has to
    // be 413, distinct from the 400 for a malformed body.
    big["feedback"] = std::string(65 * 1024, 'x');
    auto res = post(gameRecordText(big));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_TRUE(storedLines().empty());
}

TEST_F(FeedbackServerTest, ConcurrentPostsEachLandAsAWholeLine) {
    constexpr int kThreads = 6;
    constexpr int kEach = 5;
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can count in its own
    // element without a lock.
    std::vector<int> okCount(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &okCount] {
            for (int i = 0; i < kEach; ++i) {
                Record r = sampleRecord();
                // Each thread fills its text with its own letter, from a to f, and ends it with
                // the round number. At 4000 characters a record is long enough that mixed writes
                // would leave damaged lines.
                r["feedback"] = std::string(4000, static_cast<char>('a' + t)) + std::to_string(i);
                auto res = post(gameRecordText(r));
                if (res && res->status == 200) ++okCount[t];
            }
        });
    }
    // The counts and the file may be read only after the join, when no thread is still posting.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(okCount[t], kEach);

    std::vector<std::string> lines = storedLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
    // Six threads with five posts each make 30 lines. A line damaged by another write would fail
    // to parse and give 0 fields, or give a count other than 11.
    for (const std::string& line : lines) EXPECT_EQ(parseRecord(line).size(), 11u) << line.substr(0, 80);
}

TEST_F(FeedbackServerTest, SigtermStopsItWithExitZero) {
    ASSERT_EQ(kill(server_.pid(), SIGTERM), 0);
    int status = 0;
    // The test collects the exit status itself, and a child can be collected only once, so the
    // helper is told right afterwards through reaped().
    ASSERT_EQ(waitpid(server_.pid(), &status, 0), server_.pid());
    server_.reaped();
    // Without a handler, SIGTERM would end the process by signal and this would be false. The exit
    // code has a meaning only once this holds, hence the fatal check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#else

// Stands in for the whole suite when the binary is not part of the build, so the gap shows up as a
// skipped test.
TEST(FeedbackServer, BinaryIsBuilt) { GTEST_SKIP() << "feedback-server was not configured in this build"; }

#endif  // KAVREL_FEEDBACK_SERVER

TEST(AppConfig, EnvironmentOverridesOnlyWithUsableValues) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string feedbackUrl;
        std::string packageId;
        std::string geoUrl;
    };
    const std::string defFeedback = "http://127.0.0.1:8765";
    const std::string defPackage = "com.kavrel.game2048";
    const std::string defGeo = "https://ipapi.co/json/";
    // Each variable falls back on its own: an address without http or https, an empty value or a
    // package id with a blank leaves the default for that setting. One trailing slash on the
    // feedback address is dropped.
    const std::vector<Case> cases = {
        {"nothing set", {}, defFeedback, defPackage, defGeo},
        {"all set",
         {{"KAVREL_FEEDBACK_URL", "http://127.0.0.1:9000"},
          {"KAVREL_PACKAGE_ID", "org.test.app"},
          {"KAVREL_GEO_URL", "https://geo.test/json"}},
         "http://127.0.0.1:9000",
         "org.test.app",
         "https://geo.test/json"},
        {"trailing slash dropped", {{"KAVREL_FEEDBACK_URL", "http://127.0.0.1:9000/"}}, "http://127.0.0.1:9000",
         defPackage, defGeo},
        {"not http", {{"KAVREL_FEEDBACK_URL", "ftp://127.0.0.1"}, {"KAVREL_GEO_URL", "ipapi.co/json"}}, defFeedback,
         defPackage, defGeo},
        {"empty values", {{"KAVREL_FEEDBACK_URL", ""}, {"KAVREL_PACKAGE_ID", ""}}, defFeedback, defPackage, defGeo},
        {"package id with a blank", {{"KAVREL_PACKAGE_ID", "com.kavrel game"}}, defFeedback, defPackage, defGeo},
    };
    // Logging to stderr is off while the rows run and is switched on again after the loop. The
    // checks in between are non-fatal, so a failing row still reaches that last step.
    engine::setLogToStderr(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of getenv, returning a null pointer for an unset name, so the real
        // environment is neither read through it nor changed. The returned pointers refer to
        // strings in c.env, which outlives the load call.
        platform::AppConfig config = platform::AppConfig::load([&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(config.feedbackUrl, c.feedbackUrl);
        EXPECT_EQ(config.packageId, c.packageId);
        EXPECT_EQ(config.geoUrl, c.geoUrl);
        // No row sets the store address, so the default must come through unchanged each time.
        EXPECT_EQ(config.storeUrl, "https://play.google.com/store/apps/developer?id=Kavrel");
    }
    engine::setLogToStderr(true);
}

}  // namespace
