// The SQLite database on disk: only its owner can read it, its log or its
// shared memory, wherever it is made, and many processes may make it at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ServerHarness.h"
#include "server/Database.h"
#include "server/Store.h"

namespace {

using namespace server;

// The permission bits of a path, or -1 when it is not there.
int modeOf(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// A umask as loose as many systems have, for the length of a test.
class LooseUmask {
public:
    LooseUmask() : old_(umask(022)) {}
    ~LooseUmask() { umask(old_); }

private:
    mode_t old_;
};

TEST(SqliteFiles, TheDatabaseItsLogAndSharedMemoryAndNewDirectoriesAreTheOwnersOnly) {
    LooseUmask loose;
    servertest::TempDir dir;
    std::string path = dir.path() + "new/data/server.db";
    std::unique_ptr<Database> db = Database::open("sqlite:" + path);
    Store store(*db);
    store.migrate();
    ASSERT_TRUE(store.addUser("alice", "hash", "alice@example.org", 1).has_value());
    // While the database is open its log and shared memory are there too.
    EXPECT_EQ(modeOf(dir.path() + "new"), 0700);
    EXPECT_EQ(modeOf(dir.path() + "new/data"), 0700);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(path + "-wal"), 0600);
    EXPECT_EQ(modeOf(path + "-shm"), 0600);
}

// An environment variable set or unset for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(SqliteFiles, TheDefaultDatabaseIsTheOwnersOnly) {
    LooseUmask loose;
    servertest::TempDir home;
    ScopedEnv homeIs("HOME", home.path().c_str());
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    servertest::CommandResult made = servertest::runServerCommand({"user", "list"});
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(modeOf(home.path() + ".local/share"), 0700);
    EXPECT_EQ(modeOf(home.path() + ".local/share/kavrel2048-server.db"), 0600);
}

// Starts `count` servers on one database one right after the other, each
// while the ones before it are still opening it. The exit statuses.
std::vector<int> startInARow(int count, const std::string& url, const std::string& errPrefix) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int err = open((errPrefix + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            execl(KAVREL_SERVER_BINARY, KAVREL_SERVER_BINARY, "--db", url.c_str(), "user", "list",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) children.push_back(pid);
    }
    std::vector<int> codes;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

TEST(SqliteFiles, ManyProcessesMakingOneNewDatabaseAtOnceAllStart) {
    servertest::TempDir dir;
    const int rounds = 30;
    const int processes = 40;
    int failed = 0;
    std::string firstError;
    for (int round = 0; round < rounds; ++round) {
        std::string name = dir.path() + "fresh" + std::to_string(round);
        std::vector<int> codes = startInARow(processes, "sqlite:" + name + ".db", name + ".err");
        ASSERT_EQ(codes.size(), size_t(processes));
        for (int i = 0; i < processes; ++i) {
            if (codes[i] == 0) continue;
            ++failed;
            if (firstError.empty()) {
                std::ifstream err(name + ".err" + std::to_string(i));
                std::getline(err, firstError);
            }
        }
    }
    EXPECT_EQ(failed, 0) << "of " << rounds * processes << " starts; the first said: " << firstError;
}

}  // namespace
