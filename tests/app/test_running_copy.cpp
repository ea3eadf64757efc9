// A second start pokes the running copy through the socket beside its lock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "app/RunningCopy.h"
#include "support/HeadlessStage.h"

namespace {

TEST(RunningCopy, APokeReachesTheListenerAndNobodyElse) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "kavrel2048.sock";
    EXPECT_FALSE(app::RunningCopy::poke(path, 500)) << "nobody listens yet";

    // A socket file left by a copy that died: nobody answers, and the next
    // copy to hold the lock listens there again.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    EXPECT_FALSE(app::RunningCopy::poke(path, 500));

    std::atomic<int> pokes{0};
    {
        app::RunningCopy copy;
        ASSERT_TRUE(copy.listen(path, [&] { ++pokes; }));
        // One that connects and says nothing does not stop the next.
        int idle = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_TRUE(app::RunningCopy::poke(path, 3000));
        EXPECT_TRUE(app::RunningCopy::poke(path, 3000));
        close(idle);
        EXPECT_EQ(pokes.load(), 2);
    }
    EXPECT_FALSE(app::RunningCopy::poke(path, 500)) << "a copy that stopped no longer answers";
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "and leaves no socket behind";
    EXPECT_EQ(pokes.load(), 2);
}

TEST(RunningCopy, APathTooLongForASocketIsRefusedNotCut) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + std::string(200, 'd') + "/kavrel2048.sock";
    app::RunningCopy copy;
    EXPECT_FALSE(copy.listen(path, [] {}));
    EXPECT_FALSE(app::RunningCopy::poke(path, 500));
}

}  // namespace
