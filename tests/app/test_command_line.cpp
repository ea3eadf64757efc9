// The command line and the driver script read straight through the app
// library: what each accepts, and which line or flag a refusal names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ScriptDriver.h"

namespace {

// Runs the app library's argument parser, usage text, default data directory and script reader
// inside the test process. Argument tests pass their words through one helper, which puts a
// program name in front and calls the parser; they then read the filled options or the error text.
// Script tests hand a whole text to the script parser and compare the resulting commands, or the
// error with its line number. Many tests are tables walked by a loop, with a trace that tells
// which row failed. The data directory test changes the process environment and relies on a guard
// object to restore it.
bool parse(std::vector<std::string> words, app::Options& options, std::string& error) {
    std::vector<const char*> argv = {"kavrel2048"};
    // The loop variable must stay a reference: argv borrows each string's characters from words,
    // and a by-value copy would die at the end of its iteration, leaving a dangling pointer. Since
    // words is a parameter, it outlives the call that reads argv.
    for (const std::string& w : words) argv.push_back(w.c_str());
    // No null pointer follows the last entry, unlike the argv of main, so the count is the only
    // bound the parser can rely on. It includes the program name: two words give 3.
    return app::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(CommandLine, NoFlagsKeepTheDefaults) {
    app::Options o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error));
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.width, 432);
    EXPECT_EQ(o.height, 768);
    EXPECT_FALSE(o.hasSeed);
    EXPECT_EQ(o.renderer, "auto");
    EXPECT_TRUE(o.script.empty());
    EXPECT_TRUE(o.dataDir.empty());
}

TEST(CommandLine, EveryFlagReachesItsOption) {
    app::Options o;
    std::string error;
    // Both --version and -h appear here, and parsing must still succeed with both recorded, so
    // neither may end the reading early. The lone "-" after --script has to be taken as that
    // flag's value, not refused as an unknown flag.
    ASSERT_TRUE(parse({"--headless", "--size", "540x960", "--data-dir", "/tmp/d", "--seed", "0", "--renderer",
                       "software", "--script", "-", "--resources", "/r", "--version", "-h"},
                      o, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.width, 540);
    EXPECT_EQ(o.height, 960);
    EXPECT_EQ(o.dataDir, "/tmp/d");
    EXPECT_TRUE(o.hasSeed) << "seed 0 is a seed, not 'no seed'";
    EXPECT_EQ(o.seed, 0u);
    EXPECT_EQ(o.renderer, "software");
    EXPECT_EQ(o.script, "-");
    EXPECT_EQ(o.resources, "/r");
    EXPECT_TRUE(o.version);
    EXPECT_TRUE(o.help);
}

TEST(CommandLine, SizesAndSeedsAtTheirLimits) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int width, height;
        unsigned seed;
    };
    const Case cases[] = {
        {{"--size", "64x64"}, true, 64, 64, 0},
        {{"--size", "16384x16384"}, true, 16384, 16384, 0},
        {{"--size", "63x100"}, false, 0, 0, 0},
        {{"--size", "100x16385"}, false, 0, 0, 0},
        {{"--size", "100"}, false, 0, 0, 0},
        {{"--size", "100x"}, false, 0, 0, 0},
        {{"--size", "x100"}, false, 0, 0, 0},
        {{"--size", "100x100x"}, false, 0, 0, 0},
        {{"--size", "100X100"}, false, 0, 0, 0},
        {{"--size", "100x-100"}, false, 0, 0, 0},
        {{"--seed", "4294967295"}, true, 432, 768, 4294967295u},
        {{"--seed", "4294967296"}, false, 0, 0, 0},
        {{"--seed", "18446744073709551616"}, false, 0, 0, 0},
        {{"--seed", "-1"}, false, 0, 0, 0},
        {{"--seed", "12a"}, false, 0, 0, 0},
        {{"--seed", ""}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        app::Options o;
        std::string error;
        bool ok = parse(c.args, o, error);
        EXPECT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.args[0]), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
            continue;
        }
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.seed, c.seed);
    }
}

TEST(CommandLine, RefusalsNameTheFlag) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // The second string is a fragment that must occur somewhere in the error, so most rows leave
    // the wording free. A valid --headless in front does not rescue a --data-dir with no value, an
    // empty value is refused like a missing one, and --headless standing after --seed does not
    // pass as a seed.
    const Case cases[] = {
        {{"--renderer", "foo"}, "foo"},
        {{"--renderer", "GPU"}, "GPU"},
        {{"--fullscreen=1"}, "--fullscreen takes no value"},
        {{"--window"}, "--window"},
        {{"headless"}, "headless"},
        {{"--size=64"}, "--size"},
        {{"--seed="}, "--seed"},
        {{"--script"}, "--script needs a value"},
        {{"--size"}, "--size needs a value"},
        {{"--headless", "--data-dir"}, "--data-dir needs a value"},
        {{"--data-dir", ""}, "--data-dir"},
        {{"--script", ""}, "--script"},
        {{"--seed", "--headless"}, "--seed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        app::Options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(CommandLine, TheAutoplayBenchTakesItsFlagsAndRefusesBadOnes) {
    app::Options o;
    std::string error;
    ASSERT_TRUE(
        parse({"--headless", "--autoplay-bench", "--games", "200", "--seed", "5", "--think-ms", "0.5",
               "--jobs=6", "--rules", "standard", "--evaluation", "network", "--log", "/tmp/games.jsonl"},
              o, error))
        << error;
    EXPECT_TRUE(o.autoplayBench);
    EXPECT_EQ(o.games, 200);
    EXPECT_EQ(o.seed, 5u);
    EXPECT_DOUBLE_EQ(o.thinkMs, 0.5);
    EXPECT_EQ(o.jobs, 6);
    EXPECT_EQ(o.rules, "standard");
    EXPECT_EQ(o.evaluation, "network");
    EXPECT_EQ(o.logPath, "/tmp/games.jsonl");

    app::Options defaults;
    ASSERT_TRUE(parse({"--autoplay-bench", "--games", "1", "--seed", "0", "--log", "x"}, defaults, error));
    EXPECT_DOUBLE_EQ(defaults.thinkMs, 2.0);
    EXPECT_EQ(defaults.jobs, 1);
    EXPECT_EQ(defaults.rules, "game");
    EXPECT_EQ(defaults.evaluation, "hand");

    const std::vector<std::string> bench = {"--autoplay-bench", "--seed", "1", "--log", "x"};
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--games", "0"}, "--games"},
        {{"--games", "-3"}, "--games"},
        {{"--games", "12x"}, "--games"},
        {{"--games", "1", "--jobs", "0"}, "--jobs"},
        {{"--games", "1", "--think-ms", "0"}, "--think-ms"},
        {{"--games", "1", "--think-ms", "fast"}, "--think-ms"},
        {{"--games", "1", "--rules", "classic"}, "classic"},
        {{"--games", "1", "--evaluation", "learned"}, "learned"},
        {{"--games", "1", "--log="}, "--log"},
        {{}, "--games N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        std::vector<std::string> args = bench;
        args.insert(args.end(), c.args.begin(), c.args.end());
        app::Options refused;
        EXPECT_FALSE(parse(args, refused, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
    app::Options noLog;
    EXPECT_FALSE(parse({"--autoplay-bench", "--games", "1", "--seed", "1"}, noLog, error));
    EXPECT_NE(error.find("--log FILE"), std::string::npos) << error;
}

TEST(CommandLine, EveryValueMayFollowAnEqualsSign) {
    const std::vector<std::string> spaced = {"--size",   "500x600", "--data-dir",  "/tmp/d",
                                             "--seed",   "7",       "--renderer",  "software",
                                             "--script", "-",       "--resources", "/r"};
    const std::vector<std::string> joined = {"--size=500x600",      "--data-dir=/tmp/d", "--seed=7",
                                             "--renderer=software", "--script=-",        "--resources=/r"};
    app::Options a, b;
    std::string error;
    ASSERT_TRUE(parse(spaced, a, error)) << error;
    ASSERT_TRUE(parse(joined, b, error)) << error;
    // The same checks run over both results through pointers, so the spaced and the joined
    // spelling cannot drift apart without one of them failing.
    for (const app::Options* o : {&a, &b}) {
        EXPECT_EQ(o->width, 500);
        EXPECT_EQ(o->height, 600);
        EXPECT_TRUE(o->hasSize);
        EXPECT_EQ(o->dataDir, "/tmp/d");
        EXPECT_EQ(o->seed, 7u);
        EXPECT_EQ(o->renderer, "software");
        EXPECT_EQ(o->script, "-");
        EXPECT_EQ(o->resources, "/r");
    }
    // Only the first '=' splits: the value may hold more.
    app::Options c;
    ASSERT_TRUE(parse({"--data-dir=/tmp/a=b"}, c, error)) << error;
    EXPECT_EQ(c.dataDir, "/tmp/a=b");
    app::Options d;
    ASSERT_TRUE(parse({"--fullscreen", "--offline", "--verbose"}, d, error)) << error;
    EXPECT_TRUE(d.fullscreen && d.offline && d.verbose);
    // hasSize tells an explicit --size from the default dimensions, so flags that have nothing to
    // do with size must leave it false.
    EXPECT_FALSE(d.hasSize);
}

// Every variable of the README's configuration table, and the others the
// game reads, so --help never falls behind the README.
TEST(CommandLine, UsageListsEveryFlagAndEnvironmentVariable) {
    std::string usage = app::usageText();
    std::vector<std::string> names = {
        "--headless",       "--fullscreen",  "--size",     "--data-dir", "--seed",      "--renderer",
        "--script",         "--resources",   "--offline",  "--verbose",  "--help",      "--version",
        "BROWSER",          "XDG_DATA_HOME", "HOME",       "LC_ALL",     "LC_MESSAGES", "LANG",
        "--autoplay-bench", "--games",       "--think-ms", "--jobs",     "--rules",     "--log",
        "--evaluation"};
    std::ifstream readme(KAVREL_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme.good());
    std::string line;
    bool inTable = false;
    size_t fromReadme = 0;
    while (std::getline(readme, line)) {
        if (line.rfind("## ", 0) == 0) inTable = line == "## Configuration";
        if (!inTable || line.rfind("| `", 0) != 0) continue;
        size_t end = line.find('`', 3);
        if (end == std::string::npos) continue;
        names.push_back(line.substr(3, end - 3));
        ++fromReadme;
    }
    EXPECT_GT(fromReadme, 0u) << "the README's configuration table was not found";
    for (const std::string& name : names) EXPECT_NE(usage.find(name), std::string::npos) << name;
}

// Puts the environment back as it was after a test changes it.
class SavedEnv {
public:
    // The value is copied because a later setenv or unsetenv may invalidate the pointer from
    // getenv. had_ keeps an unset variable apart from one set to the empty string. The name itself
    // is not copied, so it must outlive the object, as a string literal does.
    explicit SavedEnv(const char* name) : name_(name) {
        const char* v = std::getenv(name);
        had_ = v != nullptr;
        if (had_) value_ = v;
    }
    ~SavedEnv() {
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

TEST(CommandLine, DefaultDataDirFollowsXdgThenHome) {
    // Both guards are built before the first change and restore the variables when the test ends,
    // whichever rows fail.
    SavedEnv xdg("XDG_DATA_HOME"), home("HOME");
    struct Case {
        const char* xdg;   // nullptr: unset
        const char* home;  // nullptr: unset
        const char* expected;
    };
    // An absolute XDG path wins and its trailing slash is not doubled. A relative, empty or unset
    // one falls back to HOME, so "relative/data" with "/home/p" gives
    // "/home/p/.local/share/kavrel2048/". HOME must be absolute too, and a usable result ends in a
    // slash.
    const Case cases[] = {
        {"/x/data", "/home/p", "/x/data/kavrel2048/"},
        {"/x/data/", "/home/p", "/x/data/kavrel2048/"},
        {"relative/data", "/home/p", "/home/p/.local/share/kavrel2048/"},
        {"", "/home/p", "/home/p/.local/share/kavrel2048/"},
        {nullptr, "/home/p", "/home/p/.local/share/kavrel2048/"},
        {"/x/data", nullptr, "/x/data/kavrel2048/"},
        // No place at all rather than one under the current directory.
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"relative/data", "relative/home", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        // A null pointer must become unsetenv, because setenv needs a real string and the value
        // from the previous row would otherwise still be in place.
        if (c.xdg)
            setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(app::defaultDataDir(), c.expected);
    }
}

// ------------------------------------------------------------ scripts

TEST(Script, ReadsEveryCommandWithItsLine) {
    const std::string text =
        "# a run\n"
        "wait 1.5\n"
        "\n"
        "swipe left   # then the other way\n"
        "drag 10 20 30.5 -40\r\n"
        "tap 5 6\n"
        "tap-node MenuButton\n"
        "key Escape\n"
        "resize 768 432\n"
        "background\n"
        "foreground\n"
        "screenshot /tmp/a.png\n"
        "state -\n"
        "   quit\n";
    std::vector<app::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(app::parseScript(text, commands, error)) << error;
    struct Expected {
        int line;
        const char* name;
        std::vector<double> numbers;
        std::vector<std::string> args;
    };
    const std::vector<Expected> expected = {
        {2, "wait", {1.5}, {}},
        {4, "swipe", {}, {"left"}},
        {5, "drag", {10, 20, 30.5, -40}, {}},
        {6, "tap", {5, 6}, {}},
        {7, "tap-node", {}, {"MenuButton"}},
        {8, "key", {}, {"Escape"}},
        {9, "resize", {768, 432}, {}},
        {10, "background", {}, {}},
        {11, "foreground", {}, {}},
        {12, "screenshot", {}, {"/tmp/a.png"}},
        {13, "state", {}, {"-"}},
        {14, "quit", {}, {}},
    };
    // The loop indexes commands by the expected count, so a mismatch has to stop the test here or
    // a short result would be read past its end.
    ASSERT_EQ(commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(commands[i].line, expected[i].line);
        EXPECT_EQ(commands[i].name, expected[i].name);
        EXPECT_EQ(commands[i].numbers, expected[i].numbers);
        EXPECT_EQ(commands[i].args, expected[i].args);
    }
}

TEST(Script, AnEmptyScriptHasNoCommands) {
    std::vector<app::ScriptCommand> commands;
    std::string error;
    EXPECT_TRUE(app::parseScript("", commands, error));
    // The same vector serves both calls and is checked once afterwards, so neither text may add a
    // command.
    EXPECT_TRUE(app::parseScript("\n# only a note\n   \n", commands, error));
    EXPECT_TRUE(commands.empty());
}

TEST(Script, WaitAndResizeLimits) {
    struct Case {
        const char* line;
        bool ok;
    };
    // Both ends of each range are allowed: 0 to 86400 for wait and 64 to 16384 for each side of
    // resize. Words such as nan and inf are refused although the standard C number parser accepts
    // them, while 1e3 is a valid number. Resize also wants whole numbers, so 100.5 fails.
    const Case cases[] = {
        {"wait 0", true},         {"wait 86400", true},        {"wait -0.5", false},
        {"wait 86400.5", false},  {"wait nan", false},         {"wait inf", false},
        {"wait 1e3", true},       {"wait 1s", false},          {"resize 64 16384", true},
        {"resize 63 100", false}, {"resize 100 16385", false}, {"resize 100.5 200", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<app::ScriptCommand> commands;
        std::string error;
        EXPECT_EQ(app::parseScript(c.line, commands, error), c.ok) << error;
        if (!c.ok) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            // The row texts have no newline, so an unterminated last line must still be parsed and
            // numbered 1.
            EXPECT_EQ(error.rfind("script:1: ", 0), 0u) << error;
        }
    }
}

TEST(Script, TheFirstBadLineIsReported) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"wait 1\nhop\n", "script:2: unknown command \"hop\""},
        {"Wait 1\n", "script:1: unknown command \"Wait\""},
        {"swipe sideways\n", "script:1: swipe is left, right, up or down, not \"sideways\""},
        {"swipe\n", "script:1: swipe takes 1 argument"},
        {"drag 1 2 3\n", "script:1: drag takes 4 arguments"},
        {"state\n", "script:1: state takes 1 argument"},
        {"background now\n", "script:1: background takes 0 arguments"},
        {"tap 1 two\n", "script:1: \"two\" is not a number"},
        {"wait abc\n", "script:1: \"abc\" is not a number"},
        {"# note\n\nwait 1\nwait x\nbogus\n", "script:4: \"x\" is not a number"},
        {"wait 1 # a comment may follow\nwait 1 2\n", "script:2: wait takes 1 argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<app::ScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(app::parseScript(c.text, commands, error));
        // The whole message is compared, so the quoting and the singular or plural of "argument"
        // are part of what is fixed here.
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
