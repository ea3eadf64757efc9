// Host bridge and the game's thin wrappers over the platform services.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "AnalyticManager.h"
#include "Bridge.h"
#include "Network.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Settings.h"
#include "platform/DesktopHostBridge.h"
#include "platform/RecordingHostBridge.h"

namespace {

// Gives a test its own directory and deletes it with its contents on destruction. path() is empty
// when mkdtemp failed, which is why the fixtures assert on it in SetUp before building file names
// from it.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal. The result points into the array and is copied into path_
        // before the array goes out of scope.
        char pattern[] = "/tmp/kavrel_host_bridge_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir() {
        // The overload taking an error_code reports filesystem errors there instead of throwing
        // them; an exception leaving a destructor would end the whole test run.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Keeps debug lines for inspection and off stderr while a test runs.
class LogCapture {
public:
    LogCapture() {
        engine::setLogToStderr(false);
        // The sink keeps a pointer to this object, so the destructor has to remove it before
        // lines_ is destroyed, and the object must stay in place while it is registered.
        id_ = engine::addLogSink([this](const std::string& line) { lines_.push_back(line); });
    }
    ~LogCapture() {
        engine::removeLogSink(id_);
        engine::setLogToStderr(true);
    }
    // Compares whole lines; a search for part of a line goes through lines() instead.
    bool contains(const std::string& line) const {
        for (const auto& l : lines_)
            if (l == line) return true;
        return false;
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    int id_ = 0;
    std::vector<std::string> lines_;
};

// After the background writer has appended everything it was given.
std::vector<std::string> readLines(const std::string& path) {
    engine::FileWriter::instance().finish();
    std::ifstream in(path, std::ios::binary);
    // A raw newline inside a record would come back as two entries here, so the callers' checks on
    // the number of lines also notice missing escaping.
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

struct LoggedEvent {
    bool valid = false;
    std::string event;
    std::string time;
};

// The ASSERT macros need a void function, so failures are added with ADD_FAILURE and a result with
// empty strings goes back, letting the caller carry on with its next line.
LoggedEvent parseLine(const std::string& line) {
    rapidjson::Document doc;
    // Without this flag RapidJSON accepts malformed UTF-8 inside strings, and a line with broken
    // bytes would count as valid JSON.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str(), line.size());
    LoggedEvent out;
    if (doc.HasParseError() || !doc.IsObject()) {
        ADD_FAILURE() << "not a JSON object: " << line << " ("
                      << rapidjson::GetParseError_En(doc.GetParseError()) << ")";
        return out;
    }
    auto event = doc.FindMember("event");
    auto time = doc.FindMember("time");
    if (event == doc.MemberEnd() || !event->value.IsString() || time == doc.MemberEnd() ||
        !time->value.IsString()) {
        ADD_FAILURE() << "missing event/time strings: " << line;
        return out;
    }
    out.valid = true;
    // The explicit length keeps what follows an embedded zero byte; assigning from the pointer
    // alone would cut the last test name down to "nul".
    out.event.assign(event->value.GetString(), event->value.GetStringLength());
    out.time = time->value.GetString();
    return out;
}

class DesktopHostBridgeLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string logFile() const { return dir_.path() + "/analytics.log"; }

    TempDir dir_;
    LogCapture log_;
};

TEST_F(DesktopHostBridgeLog, WritesOneParsableLinePerEvent) {
    // The literal starting with \xC3\x9C is split because the b of "ber" is a hex digit and would
    // be read as part of the escape. The last name passes its length, 3 + 1 + 4 = 8, since a
    // constructor without it would stop at the zero byte.
    const std::vector<std::string> names = {
        "game_start",
        "say \"hi\"",
        "two\nlines",
        "back\\slash / slash",
        "tab\tand\x01control",
        "",
        "\xC3\x9C"
        "ber 2048 \xE2\x9C\x93",
        std::string("nul\0byte", 8),
    };
    platform::DesktopHostBridge bridge(dir_.path());
    for (const auto& name : names) bridge.logEvent(name);

    std::vector<std::string> lines = readLines(logFile());
    // Has to be fatal: the loop below indexes lines by the position in names.
    ASSERT_EQ(lines.size(), names.size());
    const std::regex isoUtc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)");
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        LoggedEvent logged = parseLine(lines[i]);
        EXPECT_EQ(logged.event, names[i]);
        EXPECT_TRUE(std::regex_match(logged.time, isoUtc)) << logged.time;
    }
    EXPECT_EQ(bridge.events(), names);
}

TEST_F(DesktopHostBridgeLog, BrokenUtf8StillGivesValidJson) {
    platform::DesktopHostBridge bridge(dir_.path());
    // 0xFF cannot occur in UTF-8, and E2 9C is a three-byte character missing its last byte. The
    // expected text has one U+FFFD (EF BF BD) for the first and two for the second, so the
    // replacement is per byte and not per broken character.
    bridge.logEvent(
        "bad\xFF"
        "byte\xE2\x9C");

    std::vector<std::string> lines = readLines(logFile());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parseLine(lines[0]).event,
              "bad\xEF\xBF\xBD"
              "byte\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(DesktopHostBridgeLog, AppendsAcrossBridges) {
    {
        // One bridge gets the directory with a trailing slash and the other without; both have to
        // end up at the same file. The file gathers the events of both, while events() covers just
        // the bridge it is called on.
        platform::DesktopHostBridge first(dir_.path() + "/");
        first.logEvent("first");
    }
    platform::DesktopHostBridge second(dir_.path());
    second.logEvent("second");

    std::vector<std::string> lines = readLines(logFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(parseLine(lines[0]).event, "first");
    EXPECT_EQ(parseLine(lines[1]).event, "second");
    EXPECT_EQ(second.events(), std::vector<std::string>{"second"});
}

TEST_F(DesktopHostBridgeLog, DebugLineStaysOneLine) {
    platform::DesktopHostBridge bridge(dir_.path());
    bridge.logEvent("two\nlines");
    EXPECT_TRUE(log_.contains("Analytics: two\\nlines"));
}

TEST_F(DesktopHostBridgeLog, UnwritableDirectoryKeepsTheEvent) {
    platform::DesktopHostBridge bridge(dir_.path() + "/missing");
    bridge.logEvent("lost_file");
    // The append is tried in the background, so its complaint is in the log only once the writer
    // has finished.
    engine::FileWriter::instance().finish();

    EXPECT_EQ(bridge.events(), std::vector<std::string>{"lost_file"});
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/missing/analytics.log"));
    int complaints = 0;
    for (const auto& line : log_.lines())
        if (line.find("cannot append") != std::string::npos) ++complaints;
    EXPECT_EQ(complaints, 1);
}

TEST(DesktopHostBridgeDevice, DescribesThisMachine) {
    platform::DesktopHostBridge bridge("");
    EXPECT_FALSE(bridge.deviceModel().empty());

    struct utsname info {};
    ASSERT_EQ(::uname(&info), 0);
    std::string system = bridge.systemVersion();
    // A search and not a comparison, so the description may carry more text around the kernel
    // release.
    EXPECT_NE(system.find(info.release), std::string::npos) << system;

    // The build's version must reach the bridge, not the compile-time stand-in.
    EXPECT_EQ(bridge.appVersion(), platform::buildVersion());
    EXPECT_NE(platform::buildVersion(), "0.0.0");
}

TEST(DesktopHostBridgeDevice, ReadsPrettyNameFromOsRelease) {
    struct Case {
        const char* contents;
        const char* expected;
    };
    // Quotes of either kind are stripped, escapes inside double quotes are resolved and a carriage
    // return at the line end is dropped. A commented line or a longer key such as
    // PRETTY_NAME_EXTRA does not match, and NAME is no substitute: the result is then empty.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single Quoted'\n", "Single Quoted"},
        {"PRETTY_NAME=Bare\n", "Bare"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\o/\"\n", "Say \"hi\" \\o/"},
        {"PRETTY_NAME=\"Windows Line\"\r\n", "Windows Line"},
        {"# PRETTY_NAME=\"comment\"\nPRETTY_NAME_EXTRA=\"other key\"\nNAME=Only\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        EXPECT_EQ(platform::DesktopHostBridge::prettyNameFromOsRelease(c.contents), c.expected);
    }
}

// Starts every test with no host installed and puts back whatever was there
// before.
class PlatformWrappers : public ::testing::Test {
protected:
    void SetUp() override {
        savedHost_ = platform::HostBridge::current();
        platform::HostBridge::setCurrent(nullptr);
    }
    void TearDown() override { platform::HostBridge::setCurrent(savedHost_); }

    LogCapture log_;

private:
    platform::HostBridge* savedHost_ = nullptr;
};

TEST_F(PlatformWrappers, NoHostGivesFallbacks) {
    // There is no result to check; the call just has to return without a host.
    AnalyticManager::LogEvent("dropped");
    EXPECT_FALSE(Network::isNetworkAvailable());
    EXPECT_EQ(Bridge::getCurrentDevice(), "Not Available!");
    EXPECT_EQ(Bridge::getCurrentDeviceVersion(), "Not Available!");
    EXPECT_EQ(Bridge::appVersion(), platform::buildVersion());
}

TEST_F(PlatformWrappers, ForwardToTheHost) {
    struct Case {
        const char* device;
        const char* system;
        const char* version;
        bool network;
        const char* expectedDevice;
        const char* expectedSystem;
        const char* expectedVersion;
    };
    // In the second row the host answers with empty strings, which the wrappers treat like a
    // missing host. The null expectedVersion stands for platform::buildVersion(), which is not a
    // constant the table could hold.
    const Case cases[] = {
        {"Pixel 7", "Android 14", "2.3.1", true, "Pixel 7", "Android 14", "2.3.1"},
        {"", "", "", false, "Not Available!", "Not Available!", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        platform::RecordingHostBridge host;
        host.setDeviceModel(c.device);
        host.setSystemVersion(c.system);
        host.setAppVersion(c.version);
        host.setNetworkAvailable(c.network);
        platform::HostBridge::setCurrent(&host);

        AnalyticManager::LogEvent("tile_2048");
        EXPECT_EQ(host.events(), std::vector<std::string>{"tile_2048"});
        EXPECT_EQ(Network::isNetworkAvailable(), c.network);
        EXPECT_EQ(Bridge::getCurrentDevice(), c.expectedDevice);
        EXPECT_EQ(Bridge::getCurrentDeviceVersion(), c.expectedSystem);
        EXPECT_EQ(Bridge::appVersion(), c.expectedVersion ? c.expectedVersion : platform::buildVersion());
        // The host lives on this loop pass's stack, so the global pointer has to be cleared before
        // it is destroyed.
        platform::HostBridge::setCurrent(nullptr);
    }
}

// The country comes from the settings store, so it runs against a store in a
// fresh writable directory.
class BridgeCountry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        savedWritable_ = engine::FileUtils::getInstance()->getWritablePath();
        engine::FileUtils::getInstance()->setWritablePath(dir_.path() + "/");
        // Comes after the path change, so that the shared store takes its values from the empty
        // directory and not from the previous one.
        engine::Settings::getInstance()->load();
    }
    void TearDown() override {
        // Runs while dir_ still exists; the directory is removed later, with the fixture itself,
        // when the store has already gone back to the old path.
        engine::FileUtils::getInstance()->setWritablePath(savedWritable_);
        engine::Settings::getInstance()->load();
    }

    TempDir dir_;
    std::string savedWritable_;
};

// Unknown is empty, never a made-up name such as "null" that a reader would
// take for a country.
TEST_F(BridgeCountry, EmptyUntilTheCountryIsStored) {
    EXPECT_EQ(Bridge::getCountry(), "");
    engine::Settings::getInstance()->setStringForKey("KEY_MY_COUNTRY", "NL");
    EXPECT_EQ(Bridge::getCountry(), "NL");
    engine::Settings::getInstance()->setStringForKey("KEY_MY_COUNTRY", "");
    EXPECT_EQ(Bridge::getCountry(), "");
}

}  // namespace
