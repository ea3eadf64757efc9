// The HTTP layer under hostile traffic, through the real binary and raw
// sockets: oversized request lines, headers and bodies are refused with their
// code and the connection closed, floods are not kept in memory, idle and
// slow clients neither hold up others nor stay past their time, pipelined
// requests are answered in order, connection caps refuse at once, and a
// second server on a port already taken says so and exits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ServedFixture.h"

namespace servertest {
namespace {

bool sendAll(int fd, const std::string& data) {
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

struct Reply {
    std::string text;
    bool closed = false;  // the server ended the connection (not our time-out)
};

Reply readToEnd(int fd) {
    Reply reply;
    char buffer[16384];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            reply.text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        reply.closed = n == 0 || errno == ECONNRESET;
        return reply;
    }
}

// The statuses of the replies in `text`, in order (bodies skipped by their length).
std::vector<int> statuses(const std::string& text) {
    std::vector<int> found;
    size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, 9, "HTTP/1.1 ") != 0) break;
        found.push_back(std::atoi(text.c_str() + at + 9));
        size_t end = text.find("\r\n\r\n", at);
        if (end == std::string::npos) break;
        std::smatch length;
        std::string head = text.substr(at, end - at);
        size_t body = std::regex_search(head, length, std::regex("\r\n[Cc]ontent-[Ll]ength: *([0-9]+)"))
                          ? std::stoul(length[1].str())
                          : 0;
        at = end + 4 + body;
    }
    return found;
}

bool stillOpen(int fd) {
    char byte;
    ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

class HttpLayerTest : public ServedTest {
protected:
    std::vector<std::string> players() const override { return {}; }
    std::vector<std::string> serverOptions() const override { return {}; }
};

TEST_F(HttpLayerTest, OversizedPartsOfARequestAreRefusedWithTheirCodeAndTheConnectionClosed) {
    const std::string host = "Host: 127.0.0.1\r\n";
    // A request line of exactly `length` bytes, CRLF not counted.
    auto requestLine = [](size_t length) {
        return "GET /" + std::string(length - 14, 'a') + " HTTP/1.1\r\n";
    };
    // Header lines of `bytes` in all, CRLFs counted, Host first.
    auto headersOf = [&](size_t bytes) {
        return host + "X-Pad: " + std::string(bytes - host.size() - 9, 'p') + "\r\n";
    };
    std::string manyLines, tooManyLines;
    for (int i = 0; i < 99; ++i) manyLines += "X-Line-" + std::to_string(i) + ": 1\r\n";
    tooManyLines = manyLines + "X-One-More: 1\r\n";
    std::string chunks;
    for (int i = 0; i < 17; ++i) chunks += "1000\r\n" + std::string(0x1000, 'c') + "\r\n";

    struct Case {
        const char* what;
        std::string request;
        int status;
        bool closes;  // by the server, though the client asked for nothing of the kind
    };
    const Case cases[] = {
        {"a request line of 8 KiB", requestLine(8192) + host + "Connection: close\r\n\r\n", 404, false},
        {"a request line of 8 KiB and a byte", requestLine(8193) + host + "\r\n", 414, true},
        {"a request line without end", "GET /" + std::string(9000, 'a'), 414, true},
        {"16 KiB of header lines",
         "GET /graph/me HTTP/1.1\r\nConnection: close\r\n" + headersOf(16384 - 19) + "\r\n", 401, false},
        {"16 KiB and a byte of header lines", "GET /graph/me HTTP/1.1\r\n" + headersOf(16385) + "\r\n", 431,
         true},
        {"a header line without end",
         "GET /graph/me HTTP/1.1\r\n" + host + "X-Long: " + std::string(17000, 'x'), 431, true},
        {"100 header lines", "GET /graph/me HTTP/1.1\r\nConnection: close\r\n" + manyLines + "\r\n", 401,
         false},
        {"101 header lines", "GET /graph/me HTTP/1.1\r\n" + host + tooManyLines + "\r\n", 431, true},
        {"a declared body over the route's limit",
         "POST /api/feedback HTTP/1.1\r\n" + host + "Content-Length: 65537\r\n\r\n", 413, true},
        {"one chunk over the route's limit",
         "POST /api/feedback HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n10001\r\n", 413, true},
        {"small chunks that add up to more than the limit",
         "POST /api/feedback HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunks, 413, true},
        {"a declared body on a route that takes none",
         "GET /graph/me HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 413, true},
        {"a chunked body on a route that takes none",
         "GET /signin HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connectFrom("127.0.0.1", server_.port());
        ASSERT_GE(fd, 0);
        sendAll(fd, c.request);
        Reply reply = readToEnd(fd);
        close(fd);
        std::vector<int> got = statuses(reply.text);
        ASSERT_EQ(got.size(), 1u) << reply.text.substr(0, 200);
        EXPECT_EQ(got[0], c.status) << reply.text.substr(0, 200);
        EXPECT_TRUE(reply.closed) << "the connection was left open";
        if (c.closes) {
            EXPECT_NE(reply.text.find("Connection: close"), std::string::npos) << reply.text.substr(0, 200);
        }
    }
}

TEST_F(HttpLayerTest, FloodsOfHeaderOrBodyBytesAreCutOffAndNotKeptInMemory) {
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
    struct Flood {
        const char* what;
        std::string start;
        std::string piece;  // repeated after the start
    };
    const Flood floods[] = {
        {"an endless request line", "GET /", std::string(65536, 'a')},
        {"an endless header line", "GET / HTTP/1.1\r\n" + host + "X-Flood: ", std::string(65536, 'a')},
        {"endless header lines", "GET / HTTP/1.1\r\n" + host, std::string(16, 'h') + ": 1\r\n"},
        {"a chunked body past the route's limit",
         "POST /api/feedback HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", chunk},
        {"a chunked body to a path that takes none",
         "POST /nothing HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", chunk},
        {"a declared body on a route that takes none",
         "GET /graph/me HTTP/1.1\r\n" + host + "Content-Length: 67108864\r\n\r\n", std::string(65536, 'b')},
    };
    constexpr size_t kFlood = 64u << 20;
    // One ordinary request first, so that the threads and buffers every
    // server has are in the starting figure.
    {
        httplib::Client client("127.0.0.1", server_.port());
        auto res = client.Get("/signin");
        ASSERT_TRUE(res);
    }
    long before = residentKiB(server_.pid());
    ASSERT_GT(before, 0);
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.what);
        int fd = connectFrom("127.0.0.1", server_.port(), 5);
        ASSERT_GE(fd, 0);
        size_t sent = 0;
        bool cut = !sendAll(fd, f.start);
        std::string piece = f.piece;
        while (piece.size() < 65536) piece += f.piece;
        while (!cut && sent < kFlood) {
            if (!sendAll(fd, piece)) {
                cut = true;
                break;
            }
            sent += piece.size();
        }
        close(fd);
        EXPECT_TRUE(cut) << "the server read all " << sent << " bytes";
        long after = residentKiB(server_.pid());
        EXPECT_LT(after - before, 16 * 1024)
            << "resident memory grew from " << before << " to " << after << " KiB";
    }
    httplib::Client client("127.0.0.1", server_.port());
    auto res = client.Get("/signin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(HttpLayerTest, PipelinedRequestsAreAnsweredInOrder) {
    int fd = connectFrom("127.0.0.1", server_.port());
    ASSERT_GE(fd, 0);
    const std::string three =
        "GET /graph/me HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /signin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_TRUE(sendAll(fd, three));
    Reply reply = readToEnd(fd);
    close(fd);
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(statuses(reply.text), (std::vector<int>{401, 404, 200})) << reply.text.substr(0, 300);
}

TEST_F(HttpLayerTest, AClientThatAsksFirstIsToldToGoOnAndItsBodyIsRead) {
    // libcurl asks before it sends a larger body.
    const std::string record =
        "{\"email\":\"a@b.cd\",\"rating\":\"5\",\"feedback\":\"fine\",\"os\":\"Linux\",\"osVersion\":\"6\","
        "\"device\":\"desktop\",\"version\":\"1.0.0\",\"timestamp\":\"1\",\"country\":\"NO\","
        "\"packageName\":\"com.kavrel.game2048\",\"projectName\":\"2048\"}";
    int fd = connectFrom("127.0.0.1", server_.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd,
                        "POST /api/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                        "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(record.size()) + "\r\n\r\n"));
    std::string interim;
    char byte;
    while (interim.find("\r\n\r\n") == std::string::npos && recv(fd, &byte, 1, 0) == 1) interim += byte;
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(sendAll(fd, record));
    Reply reply = readToEnd(fd);
    close(fd);
    EXPECT_EQ(statuses(reply.text), std::vector<int>{200}) << reply.text.substr(0, 300);
}

class SlowClientsTest : public HttpLayerTest {
protected:
    std::vector<std::string> serverOptions() const override {
        std::vector<std::string> options = {"--header-timeout", "5", "--idle-timeout", "4"};
        options.insert(options.end(), {"--max-connections-per-address", "1000", "--min-body-rate", "4096"});
        return options;
    }
};

TEST_F(SlowClientsTest, IdleAndSlowHeaderClientsHoldNobodyUpAndAreCutAtTheirTime) {
    constexpr int kEach = 150;  // more than the old server's 128 workers
    std::vector<int> idle, slow;
    for (int i = 0; i < kEach; ++i) {
        int a = connectFrom("127.0.0.1", server_.port());
        int b = connectFrom("127.0.0.1", server_.port());
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        idle.push_back(a);
        slow.push_back(b);
        ASSERT_TRUE(sendAll(b, "POST /api/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(30, 0);
    auto res = client.Get("/signin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Answered while every one of them was still connected.
    int open = 0;
    for (int fd : idle) open += stillOpen(fd);
    for (int fd : slow) open += stillOpen(fd);
    EXPECT_EQ(open, 2 * kEach);

    // A byte every quarter second keeps a slow client from ever being idle;
    // it is cut when its headers have taken the header time, far from the
    // 40 rounds it would go on for.
    std::vector<bool> cut(slow.size(), false);
    int rounds = 0;
    for (; rounds < 40; ++rounds) {
        size_t left = 0;
        for (size_t i = 0; i < slow.size(); ++i) {
            if (cut[i]) continue;
            if (send(slow[i], "s", 1, MSG_NOSIGNAL) != 1 || !stillOpen(slow[i])) {
                cut[i] = true;
            } else {
                ++left;
            }
        }
        if (left == 0) break;
        usleep(250000);
    }
    EXPECT_LT(rounds, 40) << "slow clients outlived the header time";
    // The idle ones are gone by now too: closed, without a reply.
    for (int fd : idle) {
        Reply reply = readToEnd(fd);
        EXPECT_TRUE(reply.closed);
        EXPECT_TRUE(reply.text.empty()) << reply.text.substr(0, 100);
    }
    for (int fd : idle) close(fd);
    for (int fd : slow) close(fd);
}

TEST_F(SlowClientsTest, ABodyBelowTheMinimumRateIsCutAndOneAboveItGoesIn) {
    std::string record =
        "{\"email\":\"a@b.cd\",\"rating\":\"5\",\"feedback\":\"" + std::string(60000, 'x') +
        "\",\"os\":\"Linux\",\"osVersion\":\"6\",\"device\":\"desktop\",\"version\":\"1.0.0\","
        "\"timestamp\":\"1\",\"country\":\"NO\",\"packageName\":\"com.kavrel.game2048\","
        "\"projectName\":\"2048\"}";
    const std::string head =
        "POST /api/feedback HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
        std::to_string(record.size()) + "\r\n\r\n";
    struct Case {
        const char* what;
        size_t perQuarterSecond;
        bool goesIn;
    };
    // 8 KiB/s for some 7 s, past the first 5 s of grace; 40 bytes/s would
    // take the whole request time and more.
    const Case cases[] = {{"twice the minimum rate", 2048, true}, {"a trickle", 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connectFrom("127.0.0.1", server_.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, head));
        size_t sent = 0;
        bool cut = false;
        for (int round = 0; round < 40 && sent < record.size(); ++round) {
            std::string piece = record.substr(sent, c.perQuarterSecond);
            if (!stillOpen(fd) || !sendAll(fd, piece)) {
                cut = true;
                break;
            }
            sent += piece.size();
            if (sent < record.size()) usleep(250000);
        }
        Reply reply = readToEnd(fd);
        close(fd);
        if (c.goesIn) {
            EXPECT_FALSE(cut);
            EXPECT_EQ(statuses(reply.text), std::vector<int>{200}) << reply.text.substr(0, 200);
        } else {
            EXPECT_TRUE(cut) << "a body at " << c.perQuarterSecond * 4 << " bytes/s ran for 10 s";
            EXPECT_TRUE(reply.text.empty()) << reply.text.substr(0, 200);
        }
    }
}

TEST(ServedOverTlsLimits, AClientThatNeverFinishesItsHandshakeIsCutAtTheHeaderTime) {
    TempDir dir;
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                          dir.path() + "key.pem' -out '" + dir.path() + "cert.pem' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no openssl program to make a certificate";
    ServerProcess server;
    std::string problem;
    ASSERT_TRUE(server.start("sqlite:" + dir.path() + "tls.db",
                             {"--tls-cert", dir.path() + "cert.pem", "--tls-key", dir.path() + "key.pem",
                              "--header-timeout", "2", "--idle-timeout", "60"},
                             problem))
        << problem;
    // Silent, and a first byte of a hello and then nothing: both are gone
    // after the header time, long before the idle time.
    for (const std::string& start : {std::string(), std::string("\x16")}) {
        int fd = connectFrom("127.0.0.1", server.port(), 20);
        ASSERT_GE(fd, 0);
        if (!start.empty()) {
            ASSERT_TRUE(sendAll(fd, start));
        }
        Reply reply = readToEnd(fd);
        close(fd);
        EXPECT_TRUE(reply.closed);
    }
    EXPECT_TRUE(WIFEXITED(server.stop(SIGTERM)));
}

TEST(ConnectionCaps, AConnectionOverACapIsClosedAtOnceAndOthersGoOn) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<const char*> held;  // where the held connections come from
        const char* extra;              // and the one over the cap
    };
    const Case cases[] = {
        {"per address",
         {"--max-connections-per-address", "3"},
         {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
         "127.0.0.1"},
        {"in all", {"--max-connections", "3"}, {"127.0.0.1", "127.0.0.2", "127.0.0.3"}, "127.0.0.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ServerProcess server;
        std::vector<std::string> options = c.options;
        // Held connections would be closed as idle long after this test.
        options.insert(options.end(), {"--idle-timeout", "60", "--header-timeout", "60"});
        std::string problem;
        ASSERT_TRUE(server.start("sqlite:" + dir.path() + "caps.db", options, problem)) << problem;
        std::vector<int> held;
        for (const char* source : c.held) {
            int fd = connectFrom(source, server.port());
            ASSERT_GE(fd, 0);
            held.push_back(fd);
        }
        // Closed without a word, long before any time-out of the server's.
        int extra = connectFrom(c.extra, server.port(), 20);
        ASSERT_GE(extra, 0);
        Reply refused = readToEnd(extra);
        close(extra);
        EXPECT_TRUE(refused.closed);
        EXPECT_TRUE(refused.text.empty()) << refused.text.substr(0, 100);

        // The held ones are served as ever.
        ASSERT_TRUE(sendAll(held[0], "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ(statuses(readToEnd(held[0]).text), std::vector<int>{404});
        close(held[0]);
        // And the place it leaves is taken by the next one, once the server
        // has seen it go.
        bool served = false;
        for (int attempt = 0; attempt < 100 && !served; ++attempt) {
            int next = connectFrom(c.extra, server.port());
            ASSERT_GE(next, 0);
            sendAll(next, "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            served = statuses(readToEnd(next).text) == std::vector<int>{404};
            close(next);
            if (!served) usleep(20000);
        }
        EXPECT_TRUE(served);
        for (size_t i = 1; i < held.size(); ++i) close(held[i]);
        EXPECT_TRUE(WIFEXITED(server.stop(SIGTERM)));
    }
}

TEST(OperatorBasics, ASecondServerOnATakenPortSaysSoInOneLineAndExitsTwo) {
    TempDir dir;
    ServerProcess first;
    std::string problem;
    ASSERT_TRUE(first.start("sqlite:" + dir.path() + "first.db", {}, problem)) << problem;
    CommandResult second = runServerCommand({"--db", "sqlite:" + dir.path() + "second.db", "--listen",
                                             "127.0.0.1:" + std::to_string(first.port())},
                                            "", 10);
    EXPECT_EQ(second.code, 2) << second.out << second.err;
    EXPECT_TRUE(second.out.empty()) << second.out;
    ASSERT_FALSE(second.err.empty());
    EXPECT_EQ(second.err.find('\n'), second.err.size() - 1) << second.err;
    EXPECT_NE(second.err.find(std::to_string(first.port())), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("in use"), std::string::npos) << second.err;
    // The first one still has the port to itself.
    httplib::Client client("127.0.0.1", first.port());
    auto res = client.Get("/signin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace servertest
