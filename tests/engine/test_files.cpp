// Atomic writes, resource lookup and the settings store against a real
// temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/FileUtils.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Plist.h"
#include "engine/files/Settings.h"
#include "support/HeldWriter.h"

namespace fs = std::filesystem;
using engine::FileUtils;
using engine::Settings;
using engine::Value;
using engine::ValueMap;
using engine::ValueVector;

namespace {

// A fresh directory per test, the singletons reset, and log lines collected
// instead of printed.
class FilesTest : public ::testing::Test {
protected:
    // The directory comes first because the other paths are built from it. FileUtils is reset
    // before the writable path is set, since a reset clears that path. The "save" folder is not
    // created here; saving has to do that.
    void SetUp() override {
        // Must be a writable array, not a pointer to a literal: mkdtemp puts the final name into
        // these characters.
        char pattern[] = "/tmp/kavrel-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // The trailing slash lets the tests build paths as dir_ + "name".
        dir_ = std::string(pattern) + "/";
        engine::setLogToStderr(false);
        sink_ = engine::addLogSink([this](const std::string& line) { logLines_.push_back(line); });
        FileUtils::getInstance()->reset();
        FileUtils::getInstance()->setWritablePath(dir_ + "save");
        Settings::getInstance()->resetForTests();
    }

    void TearDown() override {
        // The sink appends to logLines_ through the fixture, so it goes before the fixture does.
        engine::removeLogSink(sink_);
        engine::setLogToStderr(true);
        FileUtils::getInstance()->reset();
        Settings::getInstance()->resetForTests();
        ::chmod(dir_.c_str(), 0700);
        // The overload with an error code does not throw, so trouble while cleaning up does not
        // fail a test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Creates the parent directories as well. The stream is a temporary that closes at the end of
    // its statement, so the bytes can be read back as soon as this returns.
    void put(const std::string& rel, const std::string& bytes) {
        fs::create_directories(fs::path(dir_ + rel).parent_path());
        std::ofstream(dir_ + rel, std::ios::binary) << bytes;
    }

    std::string slurp(const std::string& path) {
        std::string out;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the caller gets whatever is in out, normally an empty
        // string.
        EXPECT_TRUE(engine::readWholeFile(path, out)) << path;
        return out;
    }

    // The names are relative to dir_, not to rel: listing("ro") gives "ro/settings.plist".
    // Directories are listed too. They are sorted because directory iteration has no defined
    // order.
    std::vector<std::string> listing(const std::string& rel = "") {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_ + rel)) {
            names.push_back(e.path().string().substr(dir_.size()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::vector<std::string> logLines_;
    int sink_ = 0;
};

}  // namespace

// ---- atomic writes ------------------------------------------------------------

TEST_F(FilesTest, AtomicWriteReplacesTheWholeFileAndCleansUp) {
    const std::string target = dir_ + "data.bin";
    ASSERT_TRUE(engine::writeFileAtomically(target, std::string(10000, 'o')));
    // The length is given because the text holds a NUL: 3 letters, the NUL, 5 letters and a
    // newline make 10. The file held 10000 bytes before, so a leftover tail would show as well.
    const std::string bytes("new\0bytes\n", 10);
    ASSERT_TRUE(engine::writeFileAtomically(target, bytes));
    EXPECT_EQ(slurp(target), bytes);
    // The target alone in the directory means that no temporary was left behind.
    EXPECT_EQ(listing(), std::vector<std::string>{"data.bin"});

    ASSERT_TRUE(engine::writeFileAtomically(target, ""));
    EXPECT_EQ(slurp(target), "");
    EXPECT_TRUE(logLines_.empty());
}

TEST_F(FilesTest, FailedAtomicWriteKeepsWhatWasThere) {
    put("old.txt", "precious");
    put("blocker/inside.txt", "keep me");
    put("plainfile", "x");
    struct Case {
        const char* what;
        std::string target;
    };
    const Case cases[] = {
        {"target is a directory", dir_ + "blocker"},
        {"parent directory missing", dir_ + "nowhere/new.txt"},
        {"parent is a file", dir_ + "plainfile/new.txt"},
        {"name ends in a slash", dir_ + "old.txt/"},
        {"empty name", ""},
    };
    // One snapshot serves all cases: since no write may change anything, each listing must still
    // equal the first one. The log is cleared per case, so each failure has to report itself in
    // exactly one line.
    const auto before = listing();
    for (const auto& c : cases) {
        logLines_.clear();
        EXPECT_FALSE(engine::writeFileAtomically(c.target, "replacement")) << c.what;
        EXPECT_EQ(listing(), before) << c.what;
        EXPECT_EQ(logLines_.size(), 1u) << c.what;
    }
    EXPECT_EQ(slurp(dir_ + "blocker/inside.txt"), "keep me");
    EXPECT_EQ(slurp(dir_ + "old.txt"), "precious");
}

TEST_F(FilesTest, AtomicWriteIntoReadOnlyDirectoryFails) {
    // Root may write in spite of the mode bits, so the write would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
    put("ro/settings.plist", "old");
    // Mode 0500 allows reading and entering the directory but not adding or renaming entries. The
    // old file itself stays writable, so a plain overwrite in place would succeed; a replacement
    // through a temporary beside it cannot.
    ASSERT_EQ(::chmod((dir_ + "ro").c_str(), 0500), 0);
    // Not a fatal assertion, so that the mode is restored on the next line in either case.
    // TearDown resets the mode of dir_ alone, not of this folder.
    EXPECT_FALSE(engine::writeFileAtomically(dir_ + "ro/settings.plist", "new"));
    ::chmod((dir_ + "ro").c_str(), 0700);
    EXPECT_EQ(slurp(dir_ + "ro/settings.plist"), "old");
    EXPECT_EQ(listing("ro"), std::vector<std::string>{"ro/settings.plist"});
}

TEST_F(FilesTest, ReadWholeFileRefusesWhatIsNotAFile) {
    std::string out = "untouched";
    EXPECT_FALSE(engine::readWholeFile(dir_ + "missing", out));
    EXPECT_TRUE(logLines_.empty()) << "a missing file is not worth a log line";
    EXPECT_FALSE(engine::readWholeFile(dir_, out));
    // Neither failure may touch the caller's string.
    EXPECT_EQ(out, "untouched");
}

TEST_F(FilesTest, AtomicWriteGoesThroughLinksToTheirTarget) {
    fs::create_directories(dir_ + "data");
    fs::create_directories(dir_ + "elsewhere");
    struct Case {
        const char* what;
        std::string link;
        std::vector<std::string> chain;  // link -> chain[0] -> ... ; the last one is the file
    };
    const Case cases[] = {
        {"relative link", "data/a", {"../elsewhere/a.real"}},
        {"absolute link", "data/b", {dir_ + "elsewhere/b.real"}},
        {"link to a link", "data/c", {"c.mid", "../elsewhere/c.real"}},
        {"link to nothing yet", "data/d", {"../elsewhere/d.new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Follows the chain as the links are made. A relative target counts from the directory of
        // the link that holds it: data/c points to "c.mid", which gives data/c.mid, and that one
        // points to data/../elsewhere/c.real.
        std::string from = dir_ + c.link;
        for (const std::string& to : c.chain) {
            // The target is the first argument and the new link the second.
            fs::create_symlink(to, from);
            from = to[0] == '/' ? to : fs::path(from).parent_path().string() + "/" + to;
        }
        // The weak form accepts a path whose last part does not exist yet, which is so for each
        // file at this point. It also removes the ".." steps.
        const std::string real = fs::weakly_canonical(from).string();
        // The last case leaves its link dangling, so the write has to create the file at the far
        // end and not replace the link.
        if (std::string(c.what) != "link to nothing yet") std::ofstream(real) << "old";
        ASSERT_TRUE(engine::writeFileAtomically(dir_ + c.link, "new bytes"));
        EXPECT_TRUE(fs::is_symlink(dir_ + c.link)) << "the link itself stays";
        EXPECT_EQ(slurp(real), "new bytes");
        EXPECT_EQ(slurp(dir_ + c.link), "new bytes");
    }
    // The temporary lived beside each target, and nothing else was left.
    EXPECT_EQ(listing("elsewhere"), (std::vector<std::string>{"elsewhere/a.real", "elsewhere/b.real",
                                                              "elsewhere/c.real", "elsewhere/d.new"}));
    EXPECT_TRUE(logLines_.empty());
}

TEST_F(FilesTest, AtomicWriteRefusesToReplaceWhatIsNotARegularFile) {
    ASSERT_EQ(::mkfifo((dir_ + "pipe").c_str(), 0600), 0);
    fs::create_directories(dir_ + "folder");
    // Link targets are relative to the directory of the link, so this and the next link stay
    // inside dir_.
    fs::create_symlink("folder", dir_ + "to-folder");
    fs::create_symlink("pipe", dir_ + "to-pipe");
    fs::create_symlink("/dev/null", dir_ + "to-null");
    // Two links that point at each other: following them has no end, so the writer has to give up
    // and not spin.
    fs::create_symlink("loop-b", dir_ + "loop-a");
    fs::create_symlink("loop-a", dir_ + "loop-b");
    const auto before = listing();
    for (const char* name : {"pipe", "to-folder", "to-pipe", "to-null", "loop-a"}) {
        SCOPED_TRACE(name);
        logLines_.clear();
        EXPECT_FALSE(engine::writeFileAtomically(dir_ + name, "replacement"));
        // Fatal, because the next line reads the first entry.
        ASSERT_EQ(logLines_.size(), 1u);
        EXPECT_NE(logLines_[0].find("not replaced"), std::string::npos) << logLines_[0];
    }
    EXPECT_EQ(listing(), before);
    EXPECT_TRUE(fs::is_fifo(dir_ + "pipe"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(FilesTest, ReadingAPipeInAFilesPlaceAnswersAtOnce) {
    // Opening a pipe that nobody writes to would wait for ever.
    ASSERT_EQ(::mkfifo((dir_ + "settings.plist").c_str(), 0600), 0);
    std::string out = "untouched";
    // If the read waited for a writer, this test would hang here and not fail.
    EXPECT_FALSE(engine::readWholeFile(dir_ + "settings.plist", out));
    EXPECT_EQ(out, "untouched");
}

TEST_F(FilesTest, StaleTemporariesOfGoneProcessesAreRemoved) {
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // A live copy of this same program may still rename its temporary.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    pid_t alive = ::fork();
    if (alive == 0) {
        char c;
        ::close(hold[1]);
        while (::read(hold[0], &c, 1) < 0) {
        }
        ::_exit(0);
    }
    ASSERT_GT(alive, 0);
    ::close(hold[0]);
    const std::string self = std::to_string(::getpid());
    const std::string dead = std::to_string(gone);
    struct Case {
        std::string name;
        bool removed;
    };
    // Under qemu-user a process sees its own program behind /proc/self/exe
    // but the emulator behind any other's, so a live copy cannot be told
    // from a stranger there; that case is left to a native run.
    std::error_code ec;
    const bool copiesLookAlike = fs::read_symlink("/proc/" + std::to_string(alive) + "/exe", ec) ==
                                 fs::read_symlink("/proc/self/exe", ec);
    std::vector<Case> cases = {
        {"settings.plist.tmp." + dead + ".0", true},
        {"kavrel2048.sav.tmp." + dead + ".12", true},
        {"settings.plist.tmp." + self + ".2", false},
        {"notes.tmp", false},
        {"settings.plist.tmp." + dead, false},
        {"settings.plist.tmp." + dead + ".x", false},
        {"settings.plist.tmp.4x.1", false},
        {".tmp." + dead + ".1", false},
        {"settings.plist.temp." + dead + ".1", false},
    };
    if (copiesLookAlike) cases.push_back({"settings.plist.tmp." + std::to_string(alive) + ".0", false});
    for (const Case& c : cases) put(c.name, "partial");
    fs::create_directories(dir_ + "folder.tmp." + dead + ".0");

    EXPECT_EQ(engine::removeStaleTemporaries(dir_), 2);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir_ + c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir_ + "folder.tmp." + dead + ".0"));
    ::close(hold[1]);
    ::waitpid(alive, nullptr, 0);
}

// ---- lookup ---------------------------------------------------------------------

TEST_F(FilesTest, LookupSearchesRootFirstThenSearchPathsInOrder) {
    put("res/a.txt", "root a");
    put("res/sp1/a.txt", "sp1 a");
    put("res/sp1/b.txt", "sp1 b");
    put("res/sp1/folder/x", "a directory named like a file elsewhere");
    put("other/b.txt", "other b");
    put("other/c.txt", "other c");
    put("other/sub/d.txt", "other d");
    put("other/folder.txt/y", "");

    FileUtils* fu = FileUtils::getInstance();
    fu->setResourceRoot(dir_ + "res");
    // A relative search path counts from the resource root, so "sp1" means res/sp1, while an
    // absolute one is taken as it is.
    fu->setSearchPaths({"sp1", dir_ + "other"});

    // a.txt also exists in sp1, yet the root wins. b.txt is in sp1 and in other, and the earlier
    // search path wins.
    EXPECT_EQ(fu->fullPathForFilename("a.txt"), dir_ + "res/a.txt");
    EXPECT_EQ(fu->fullPathForFilename("b.txt"), dir_ + "res/sp1/b.txt");
    EXPECT_EQ(fu->fullPathForFilename("c.txt"), dir_ + "other/c.txt");
    EXPECT_EQ(fu->fullPathForFilename("sub/d.txt"), dir_ + "other/sub/d.txt");
    EXPECT_EQ(fu->getStringFromFile("sub/d.txt"), "other d");
    EXPECT_EQ(fu->fullPathForFilename("missing.txt"), "");
    EXPECT_EQ(fu->fullPathForFilename(""), "");
    EXPECT_EQ(fu->fullPathForFilename("folder.txt"), "") << "directories are not files";
    // An absolute name bypasses the search and is returned if the file exists.
    EXPECT_EQ(fu->fullPathForFilename(dir_ + "other/c.txt"), dir_ + "other/c.txt");
    EXPECT_EQ(fu->fullPathForFilename(dir_ + "other/nope.txt"), "");

    // A path added in front beats the others, but never the root.
    fu->addSearchPath(dir_ + "other", true);
    // The path was already in the list, so it moves to the front and is not entered twice. The
    // paths come back with a trailing slash, whichever way they were given.
    EXPECT_EQ(fu->getSearchPaths(), (std::vector<std::string>{dir_ + "other/", "sp1/"}));
    EXPECT_EQ(fu->fullPathForFilename("b.txt"), dir_ + "other/b.txt");
    EXPECT_EQ(fu->getStringFromFile("a.txt"), "root a");

    // Directories are looked up along the same paths as files: the first is found from the root,
    // "sub" through the search path other.
    EXPECT_TRUE(fu->isDirectoryExist("sp1/folder"));
    EXPECT_TRUE(fu->isDirectoryExist("sub"));
    EXPECT_FALSE(fu->isDirectoryExist("a.txt"));
    EXPECT_FALSE(fu->isDirectoryExist(""));
}

TEST_F(FilesTest, CreateDirectoryMakesEveryLevel) {
    FileUtils* fu = FileUtils::getInstance();
    EXPECT_TRUE(fu->createDirectory(dir_ + "a/b/c/"));
    EXPECT_TRUE(fu->isDirectoryExist(dir_ + "a/b/c"));
    EXPECT_TRUE(fu->createDirectory(dir_ + "a/b")) << "existing directories are fine";

    put("file", "x");
    logLines_.clear();
    // A plain file stands where a directory is needed, so the call fails and logs one line.
    EXPECT_FALSE(fu->createDirectory(dir_ + "file/below"));
    EXPECT_EQ(logLines_.size(), 1u);
}

TEST_F(FilesTest, WritableDirectoryIsAbsoluteAndNeverGuessed) {
    FileUtils* fu = FileUtils::getInstance();
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The relative path is set while the working directory is dir_, and then the old directory is
    // restored. The result still points into dir_, so the path was made absolute when it was set
    // and not when it is read. The working directory belongs to the whole process, so it has to be
    // put back.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    fu->setWritablePath("saves");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(fu->getWritablePath(), dir_ + "saves/");
    EXPECT_EQ(fu->writableFilePath("kavrel2048.sav"), dir_ + "saves/kavrel2048.sav");
    // Found in the writable directory even where a resource of that name is.
    put("res/kavrel2048.sav", "a resource");
    put("saves/kavrel2048.sav", "not a plist");
    fu->setResourceRoot(dir_ + "res");
    bool damaged = false;
    EXPECT_TRUE(fu->getValueMapFromWritableFile("kavrel2048.sav", &damaged).empty());
    EXPECT_TRUE(damaged);
    // The flag is still true from the call above, so the false that follows shows that a missing
    // file resets it. That lets a caller tell "nothing saved" from "saved but unreadable".
    EXPECT_TRUE(fu->getValueMapFromWritableFile("missing.sav", &damaged).empty());
    EXPECT_FALSE(damaged);

    const char* home = std::getenv("HOME");
    // Copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string savedHome = home ? home : "";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    // The engine knows no folder of its own: whatever the environment says,
    // only the host's choice is a place to save.
    ::setenv("HOME", "/home/p", 1);
    ::setenv("XDG_DATA_HOME", "/home/p/.data", 1);
    fu->setWritablePath("");
    EXPECT_EQ(fu->getWritablePath(), "") << "no place is better than a guess";
    fu->reset();
    EXPECT_EQ(fu->getWritablePath(), "");
    EXPECT_EQ(fu->writableFilePath("settings.plist"), "");
    Settings::getInstance()->setBoolForKey("k", true);
    // With no writable folder there is no place for the file, so the flush has to fail and not
    // pick one.
    EXPECT_FALSE(Settings::getInstance()->flush());
    if (home) ::setenv("HOME", savedHome.c_str(), 1);
    if (xdg) {
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

// ---- value maps -----------------------------------------------------------------

TEST_F(FilesTest, ValueMapFilesLoadByNameOrPathAndSurviveDamage) {
    FileUtils* fu = FileUtils::getInstance();
    fu->setResourceRoot(dir_);
    const ValueMap map{
        {"name", Value("board")}, {"size", Value(4)}, {"rows", Value(ValueVector{Value(1.5)})}};
    ASSERT_TRUE(fu->writeValueMapToFile(map, dir_ + "level.plist"));
    EXPECT_EQ(fu->getValueMapFromFile("level.plist"), map);
    EXPECT_EQ(fu->getValueMapFromFile(dir_ + "level.plist"), map);

    EXPECT_TRUE(fu->getValueMapFromFile("missing.plist").empty());
    EXPECT_TRUE(logLines_.empty());

    // Cut off after 120 characters to get a plist that begins well and ends too early. Such a file
    // gives an empty map and one log line, whereas a missing file above gives an empty map and no
    // line.
    put("broken.plist", serializePlist(map).substr(0, 120));
    EXPECT_TRUE(fu->getValueMapFromFile("broken.plist").empty());
    EXPECT_EQ(logLines_.size(), 1u);
}

// What we write must be readable by an independent plist implementation, and
// what it writes back must read as the same values.
TEST_F(FilesTest, PythonPlistlibAgreesWithOurFiles) {
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // Values that are easily lost on the way: -9007199254740993 is one beyond 2^53 in size and
    // would change if it passed through a double, 2.0 must stay a real, and the ratio needs 17
    // digits. The text already contains "&amp;", which has to be escaped again, along with three-
    // and four-byte UTF-8 sequences. One key consists of markup characters.
    const ValueMap map{
        {"flag", Value(true)},
        {"off", Value(false)},
        {"big", Value(int64_t{-9007199254740993})},
        {"whole real", Value(2.0)},
        {"ratio", Value(0.30000000000000004)},
        {"text", Value("<a href=\"x\">&amp;</a> 'q' \xE2\x82\xAC\xF0\x9F\x8E\xB2")},
        {"<&\">", Value(ValueMap{{"list", Value(ValueVector{Value(1), Value("two"), Value(ValueMap{})})}})},
    };
    const std::string ours = dir_ + "ours.plist";
    const std::string theirs = dir_ + "theirs.plist";
    ASSERT_TRUE(FileUtils::getInstance()->writeValueMapToFile(map, ours));

    // Single quotes keep the shell away from the script, so the Python strings inside use double
    // quotes. The script loads our file and writes the same data to the second path.
    const std::string cmd =
        "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
        "plistlib.dump(d, open(sys.argv[2],\"wb\"))' " +
        ours + " " + theirs;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "plistlib rejected our file";
    ValueMap back;
    ASSERT_TRUE(engine::parsePlist(slurp(theirs), back));
    EXPECT_EQ(back, map);
}

// ---- settings -------------------------------------------------------------------

TEST_F(FilesTest, SettingsStartWithDefaultsAndConvertBetweenKinds) {
    Settings* s = Settings::getInstance();
    EXPECT_EQ(s->getIntegerForKey("best", 7), 7);
    EXPECT_EQ(s->getStringForKey("name", "anon"), "anon");
    // Asking for missing keys returns the given defaults without storing them, so there is nothing
    // to save.
    EXPECT_FALSE(s->isDirty());

    s->setIntegerForKey("best", 2048);
    s->setStringForKey("volume", "0.25");
    s->setFloatForKey("speed", 1.5f);
    EXPECT_FLOAT_EQ(s->getFloatForKey("best"), 2048.f);
    EXPECT_FLOAT_EQ(s->getFloatForKey("volume"), 0.25f);
    // The conversion drops the fraction: 1.5 becomes 1. Below, any non-zero number such as 2048
    // reads as true.
    EXPECT_EQ(s->getIntegerForKey("speed"), 1);
    EXPECT_TRUE(s->getBoolForKey("best"));
}

TEST_F(FilesTest, SettingsSurviveAFreshLoad) {
    Settings* s = Settings::getInstance();
    s->setBoolForKey("sound", true);
    s->setBoolForKey("music", false);
    s->setIntegerForKey("best", 131072);
    s->setFloatForKey("volume", 0.7f);
    s->setStringForKey("player", "Ada & <Bob>");
    ASSERT_TRUE(s->flush()) << "the writable directory is created on demand";
    EXPECT_FALSE(s->isDirty());
    EXPECT_EQ(s->filePath(), dir_ + "save/settings.plist");

    // Parses the file directly to check that each value kept its kind on disk. The getters convert
    // between kinds and would hide a difference.
    ValueMap onDisk;
    ASSERT_TRUE(engine::parsePlist(slurp(s->filePath()), onDisk));
    EXPECT_EQ(onDisk["sound"].getType(), Value::Type::Boolean);
    EXPECT_EQ(onDisk["best"].getType(), Value::Type::Integer);
    EXPECT_EQ(onDisk["volume"].getType(), Value::Type::Real);
    EXPECT_EQ(onDisk["player"].getType(), Value::Type::String);

    // Drops the values in memory, so the reads below have to come from the file.
    s->resetForTests();
    EXPECT_TRUE(s->getBoolForKey("sound"));
    // The default is the opposite of the stored value, so a lost key would show up as true.
    EXPECT_FALSE(s->getBoolForKey("music", true));
    EXPECT_EQ(s->getIntegerForKey("best"), 131072);
    // Exact equality on purpose: the float must come back from its text form unchanged.
    EXPECT_EQ(s->getFloatForKey("volume"), 0.7f);
    EXPECT_EQ(s->getStringForKey("player"), "Ada & <Bob>");
}

TEST_F(FilesTest, SettingsWriteOnlyWhenSomethingChanged) {
    Settings* s = Settings::getInstance();
    s->setIntegerForKey("best", 16);
    ASSERT_TRUE(s->flush());

    s->setIntegerForKey("best", 16);
    s->setFloatForKey("nan", std::nanf(""));
    // The repeated 16 changes nothing, but the NaN is a new key, so this flush writes.
    ASSERT_TRUE(s->flush());
    // Deleting the file makes a write visible: if the next flush wrote anything, the file would be
    // back.
    std::remove(s->filePath().c_str());
    // NaN is not equal to itself, so a plain comparison would see a change on each call. The store
    // has to treat NaN over NaN as the same value.
    s->setFloatForKey("nan", std::nanf(""));
    s->setIntegerForKey("best", 16);
    EXPECT_FALSE(s->isDirty());
    EXPECT_TRUE(s->flush());
    EXPECT_FALSE(fs::exists(s->filePath())) << "an unchanged store must not be rewritten";

    // Same number, different kind: that is a change.
    s->setFloatForKey("best", 16.f);
    // Integer 16 and real 16 are equal as numbers but are written differently, so the kind is part
    // of the comparison.
    EXPECT_TRUE(s->isDirty());
}

TEST_F(FilesTest, FailedFlushKeepsTheStoreDirtyForTheNextTry) {
    Settings* s = Settings::getInstance();
    fs::create_directories(s->filePath());  // a directory where the file should go
    s->setStringForKey("name", "kept");
    EXPECT_FALSE(s->flush());
    EXPECT_TRUE(s->isDirty());
    EXPECT_EQ(s->getStringForKey("name"), "kept");

    // The directory in the way is empty, so a plain remove is enough and the next flush can create
    // the file.
    fs::remove(s->filePath());
    EXPECT_TRUE(s->flush());
    EXPECT_FALSE(s->isDirty());
    s->resetForTests();
    EXPECT_EQ(s->getStringForKey("name"), "kept");
}

TEST_F(FilesTest, DamagedSettingsFileIsSetAsideAndTheStoreStartsEmpty) {
    Settings* s = Settings::getInstance();
    // Ends in the middle of a number, so the digits read so far must not pass for the value: the
    // test expects the default -1 and not 20.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>best</key><integer>20";
    put("save/settings.plist", damaged);

    // The store loads on first use, so it is this read that finds the damage, logs it and moves
    // the file to the ".bad" name.
    EXPECT_EQ(s->getIntegerForKey("best", -1), -1);
    EXPECT_TRUE(s->values().empty());
    EXPECT_EQ(logLines_.size(), 1u);
    EXPECT_EQ(slurp(s->filePath() + ".bad"), damaged);
    EXPECT_FALSE(fs::exists(s->filePath()));

    s->setIntegerForKey("best", 4);
    ASSERT_TRUE(s->flush());
    s->resetForTests();
    EXPECT_EQ(s->getIntegerForKey("best"), 4);
    // Still the one line from the first load: the newly written file reads back without complaint.
    EXPECT_EQ(logLines_.size(), 1u);
}

// ---- the background writer ------------------------------------------------------

namespace {

// One step of a queue: a whole-file write ('R') or an append ('A') of a label to a path.
struct Job {
    char kind;
    const char* path;
    const char* label;
};

}  // namespace

// Whole-file writes to a path merge while they wait, because the newest bytes make the older ones
// pointless. An append separates them: for R1, A2, R3 nothing merges, since A2 has to see the
// result of R1. In the second case a2 runs before b1, so the newer write takes the place of the
// one it replaces.
TEST_F(FilesTest, WriterKeepsEachPathsOrderAndWritesAWholeFileOnceWithItsNewestBytes) {
    const struct {
        const char* what;
        std::vector<Job> jobs;
        std::vector<std::string> ran;
    } cases[] = {
        {"a burst of whole-file writes", {{'R', "a", "1"}, {'R', "a", "2"}, {'R', "a", "3"}}, {"a3"}},
        {"other paths keep their own", {{'R', "a", "1"}, {'R', "b", "1"}, {'R', "a", "2"}}, {"a2", "b1"}},
        {"an append in between is never jumped",
         {{'R', "a", "1"}, {'A', "a", "2"}, {'R', "a", "3"}},
         {"a1", "a2", "a3"}},
        {"appends all run", {{'A', "a", "1"}, {'A', "a", "2"}}, {"a1", "a2"}},
        {"a write after an append merges only with later writes",
         {{'A', "a", "1"}, {'R', "a", "2"}, {'R', "a", "3"}},
         {"a1", "a3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> ran;
        {
            // Holds the writer back while the queue is filled, so merging does not depend on
            // timing. The checks after this scope count on the jobs having run by the time it
            // ends.
            testsupport::HeldWriter held;
            for (const Job& job : c.jobs) {
                std::string name = std::string(job.path) + job.label;
                // The job is a callback that records its name and writes no file, so ran shows
                // which jobs were run and in what order. The name is captured by value because the
                // loop variable is gone by then; the last argument marks a whole-file write, which
                // may be merged.
                engine::FileWriter::instance().run(
                    dir_ + job.path,
                    [&ran, name] {
                        ran.push_back(name);
                        return true;
                    },
                    job.kind == 'R');
            }
            EXPECT_TRUE(ran.empty()) << "nothing runs on the caller's thread";
        }
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(engine::FileWriter::instance().pending(), 0u);
    }
}

TEST_F(FilesTest, WriterReportsFailuresOnceAndByPath) {
    engine::FileWriter& writer = engine::FileWriter::instance();
    // The writer is shared by the whole process, so a failure left by an earlier test is collected
    // here first and cannot be mistaken for one of ours.
    ASSERT_TRUE(writer.finish());
    fs::create_directories(dir_ + "taken");  // a directory where a file should go
    writer.replace(dir_ + "taken", "lost");
    writer.replace(dir_ + "kept", "bytes");
    // Waits for the queue and tells whether something failed since the last call. Telling it also
    // clears it, so the next call returns true, while lastFailed() keeps the result per path until
    // a later write there succeeds.
    EXPECT_FALSE(writer.finish());
    EXPECT_TRUE(writer.finish()) << "a failure is told once";
    EXPECT_TRUE(writer.lastFailed(dir_ + "taken"));
    EXPECT_FALSE(writer.lastFailed(dir_ + "kept"));
    EXPECT_EQ(slurp(dir_ + "kept"), "bytes");

    fs::remove(dir_ + "taken");
    writer.replace(dir_ + "taken", "now");
    EXPECT_TRUE(writer.finish());
    EXPECT_FALSE(writer.lastFailed(dir_ + "taken"));
    EXPECT_EQ(slurp(dir_ + "taken"), "now");
}

TEST_F(FilesTest, SettingsHandedToTheWriterLandAfterTheCallReturns) {
    Settings* s = Settings::getInstance();
    s->setIntegerForKey("best", 64);
    {
        testsupport::HeldWriter held;
        // The store counts as clean from the hand-over on, before anything is on disk; a failed
        // write has to make it dirty again later.
        EXPECT_TRUE(s->flushInBackground());
        EXPECT_FALSE(s->isDirty());
        EXPECT_FALSE(fs::exists(s->filePath())) << "written on the caller's thread";
        // A change after the hand-over goes with the next one, not lost.
        s->setIntegerForKey("best", 128);
        EXPECT_TRUE(s->flushInBackground());
    }
    ValueMap stored;
    ASSERT_TRUE(engine::parsePlist(slurp(s->filePath()), stored));
    // Both writes went to the same path while the writer was held, and the newer value has to be
    // the one that stays.
    EXPECT_EQ(stored["best"].asInt(), 128);
    // Unlike flush(), which returns true for an unchanged store, this returns whether something
    // was handed over.
    EXPECT_FALSE(s->flushInBackground()) << "nothing new to write";
}

TEST_F(FilesTest, FailedBackgroundWriteMakesTheStoreDirtyAgain) {
    Settings* s = Settings::getInstance();
    fs::create_directories(s->filePath());  // a directory where the file should go
    s->setStringForKey("name", "kept");
    // True although the write will fail: it reports the hand-over, not the result on disk.
    EXPECT_TRUE(s->flushInBackground());
    // Waits until the write has been tried; before that the store could not know about the failure
    // and isDirty() would depend on timing.
    engine::FileWriter::instance().finish();
    EXPECT_TRUE(s->isDirty()) << "the next flush must try again";

    fs::remove(s->filePath());
    EXPECT_TRUE(s->flushInBackground());
    engine::FileWriter::instance().finish();
    EXPECT_FALSE(s->isDirty());
    // Forces a fresh load, so the value has to come from the second, successful write.
    s->resetForTests();
    EXPECT_EQ(s->getStringForKey("name"), "kept");
}
