// The feedback route, kept exactly as the game's feedback server answered,
// now stored in the database; and what every route shares: byte limits on
// what is actually read, slow clients, signals, SIGKILL during writes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ServedFixture.h"

namespace servertest {
namespace {

using Record = std::map<std::string, std::string>;

// The record as the game writes it: its own spacing, every value a string.
std::string gameRecordText(const Record& r) {
    // Lets the JSON writer do the escaping, then cuts off its outer quotes, because the text below
    // brings its own: a"b is written as "a\"b" and returned as a\"b.
    auto esc = [](const std::string& text) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
        std::string quoted = buffer.GetString();
        return quoted.substr(1, quoted.size() - 2);
    };
    // at() throws when a field is missing, so the record needs all eleven. Tests below edit this
    // text by searching for exact pieces of it, so its spacing matters to them as well.
    return "{\"email\": \"" + esc(r.at("email")) + "\", \"rating\": \"" + esc(r.at("rating")) +
           "\", \"feedback\": \"" + esc(r.at("feedback")) + "\", \"os\": \"" + esc(r.at("os")) +
           "\", \"osVersion\": \"" + esc(r.at("osVersion")) + "\", \"device\": \"" + esc(r.at("device")) +
           "\", \"version\": \"" + esc(r.at("version")) + "\", \"timestamp\": \"" + esc(r.at("timestamp")) +
           "\", \"country\":\"" + esc(r.at("country")) + "\", \"packageName\": \"" +
           esc(r.at("packageName")) + "\", \"projectName\": \"" + esc(r.at("projectName")) + "\"}";
}

Record sampleRecord() {
    // The feedback value holds a line break, quotes, a tab, a backslash and two-byte UTF-8
    // characters, so a round trip fails if any of them is escaped wrongly.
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

// Text that does not parse, or is not an object, gives an empty record. Callers therefore use a
// size of 11 as the sign of a whole record.
Record parseRecord(const std::string& line) {
    rapidjson::Document doc;
    doc.Parse(line.c_str(), line.size());
    Record record;
    if (doc.HasParseError() || !doc.IsObject()) return record;
    for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
        // A value of another type becomes a marker text, so it fails a comparison with the record
        // sent instead of being passed over.
        record[m->name.GetString()] = m->value.IsString()
                                          ? std::string(m->value.GetString(), m->value.GetStringLength())
                                          : "<not a string>";
    }
    return record;
}

// A bare TCP connection, for requests an HTTP client would not send: broken, unfinished or very
// slow. Returns -1 on failure; otherwise the caller must close the descriptor.
int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class FeedbackRouteTest : public ServedTest {
protected:
    // The posts in these tests carry no sign-in, so making players would only cost time.
    std::vector<std::string> players() const override { return {}; }
    // Two seconds keeps the slow-client test short. This replaces the base fixture's options and
    // does not add to them.
    std::vector<std::string> serverOptions() const override { return {"--request-timeout", "2"}; }

    httplib::Result post(const std::string& body, const std::string& path = "/api/feedback") {
        // A client per call means that threads posting at the same time share no connection.
        httplib::Client client("127.0.0.1", server_.port());
        httplib::Headers headers = {{"Content-Type", "application/json; charset=utf-8"}};
        return client.Post(path.c_str(), headers, body, "application/json; charset=utf-8");
    }

    // Reads the records through the export command, a separate process on the same database, so it
    // works while the server runs and also after it was killed.
    std::vector<std::string> stored() {
        CommandResult r = admin({"export", "feedback"});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < r.out.size()) {
            size_t end = r.out.find('\n', at);
            // A last line without a newline is still taken, while a final newline adds no empty
            // entry.
            if (end == std::string::npos) end = r.out.size();
            lines.push_back(r.out.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(FeedbackRouteTest, StoresTheGamesRecordAndExportsItAsOneLineThatReadsBackEqual) {
    Record sent = sampleRecord();
    auto res = post(gameRecordText(sent));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"status\":\"ok\"}");

    std::vector<std::string> lines = stored();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parseRecord(lines[0]), sent);
    EXPECT_NE(server_.log().find("method=POST route=/api/feedback status=200 "), std::string::npos)
        << server_.log();
}

TEST_F(FeedbackRouteTest, RefusesBadBodiesAndStoresNothing) {
    auto withValue = [](const char* key, const std::string& json) {
        std::string text = gameRecordText(sampleRecord());
        const std::string from = std::string("\"") + key + "\": \"";
        size_t at = text.find(from);
        if (at == std::string::npos) at = text.find(std::string("\"") + key + "\":\"");
        size_t valueAt = text.find('"', text.find(':', at));
        size_t end = text.find('"', valueAt + 1);
        return text.replace(valueAt, end - valueAt + 1, json);
    };
    std::string missing = gameRecordText(sampleRecord());
    missing.replace(missing.find("\"email\": \"ab@c.de\", "), std::string("\"email\": \"ab@c.de\", ").size(),
                    "");
    std::string extra = gameRecordText(sampleRecord());
    extra.insert(extra.size() - 1, ", \"extra\": \"x\"");
    std::string repeated = gameRecordText(sampleRecord());
    repeated.insert(repeated.size() - 1, ", \"email\": \"again@x.yz\"");
    std::string badUtf8 = gameRecordText(sampleRecord());
    badUtf8.replace(badUtf8.find("Viet Nam"), 8, "\xC3\x28");
    // Deep nesting is parsed without recursion and refused, not a crash.
    std::string deep = std::string(20000, '[') + std::string(20000, ']');

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not JSON", "email=ab@c.de&rating=2"},
        {"array", "[" + gameRecordText(sampleRecord()) + "]"},
        {"string", "\"hello\""},
        {"empty object", "{}"},
        {"field missing", missing},
        {"a rating that is a fraction", withValue("rating", "2.5")},
        {"a rating of zero", withValue("rating", "0")},
        {"a rating that is true", withValue("rating", "true")},
        {"a number for a text", withValue("email", "2")},
        {"null for a text", withValue("device", "null")},
        {"a country that is a number", withValue("country", "5")},
        {"unknown field", extra},
        {"field twice", repeated},
        {"trailing text", gameRecordText(sampleRecord()) + " x"},
        {"broken UTF-8", badUtf8},
        {"deeply nested", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto res = post(c.second);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_NE(res->body.find("\"error\""), std::string::npos);
    }
    EXPECT_TRUE(stored().empty());
}

TEST_F(FeedbackRouteTest, TakesTheRatingAsANumberAndAnUnknownCountryAsNull) {
    std::string record = gameRecordText(sampleRecord());
    record.replace(record.find("\"rating\": \"2\""), std::string("\"rating\": \"2\"").size(),
                   "\"rating\": 4");
    record.replace(record.find("\"country\":\"Viet Nam\""), std::string("\"country\":\"Viet Nam\"").size(),
                   "\"country\": null");
    auto res = post(record);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    std::vector<std::string> lines = stored();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"rating\":4,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"country\":null,"), std::string::npos) << lines[0];
}

TEST_F(FeedbackRouteTest, OtherMethodsAndNearbyPathsAreNotFound) {
    httplib::Client client("127.0.0.1", server_.port());
    std::string body = gameRecordText(sampleRecord());
    auto getFeedback = client.Get("/api/feedback");
    auto postElsewhere = client.Post("/api/feedbacks", body, "application/json");
    auto putFeedback = client.Put("/api/feedback", body, "application/json");
    auto unknown = client.Get("/api/nothing");
    // The loop goes over pointers because an httplib result can be moved but not copied into a
    // list.
    for (auto* res : {&getFeedback, &postElsewhere, &putFeedback, &unknown}) {
        ASSERT_TRUE(*res);
        // A known path with another method is answered like an unknown path, with 404 and not 405.
        EXPECT_EQ((*res)->status, 404);
    }
    EXPECT_TRUE(stored().empty());
}

TEST_F(FeedbackRouteTest, BodiesOver64KiBAreTooLargeDeclaredOrChunked) {
    Record big = sampleRecord();
    // 65 * 1024 is 66560 bytes, above the limit of 65536 even before the other fields are added.
    big["feedback"] = std::string(65 * 1024, 'x');
    std::string text = gameRecordText(big);
    auto declared = post(text);
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->status, 413);

    // Chunked: no length up front, so only counting the bytes read can stop it.
    httplib::Client client("127.0.0.1", server_.port());
    size_t sent = 0;
    // Posting through a content provider without a length makes httplib use chunked encoding.
    auto chunked = client.Post(
        "/api/feedback",
        [&](size_t, httplib::DataSink& sink) {
            // Ends the upload at 4 MiB, after 256 pieces of 16 KiB, so the test finishes even if
            // the server never stops reading.
            if (sent >= 4 * 1024 * 1024) {
                sink.done();
                return true;
            }
            std::string piece(16 * 1024, 'x');
            sent += piece.size();
            // Once the server has closed the connection this write fails, and the upload ends
            // early.
            return sink.write(piece.data(), piece.size());
        },
        "application/json");
    // The server may close while the client is still writing, and then no response is seen. The
    // status is checked only if one arrived.
    if (chunked) {
        EXPECT_EQ(chunked->status, 413);
    }
    // Bytes sitting in socket buffers count as sent too, so sent may pass 64 KiB by a good deal;
    // staying below the 4 MiB cap is what shows the upload was cut.
    EXPECT_LT(sent, 4u * 1024 * 1024) << "the server read the whole chunked body";

    // Just under the limit still goes in.
    Record fits = sampleRecord();
    // 60 * 1024 is 61440 bytes, which leaves 4096 for the other fields and the JSON around them.
    fits["feedback"] = std::string(60 * 1024, 'y');
    auto ok = post(gameRecordText(fits));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    // The single record is the one that fitted; neither of the large bodies left anything behind.
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(FeedbackRouteTest, ConcurrentPostsEachLandWhole) {
    constexpr int kThreads = 6;
    constexpr int kEach = 5;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the main thread reads them after the joins, so
    // no lock is needed.
    std::vector<int> okCount(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &okCount] {
            for (int i = 0; i < kEach; ++i) {
                Record r = sampleRecord();
                // The letter tells the thread and the number at the end the round: thread 2 in
                // round 3 sends 4000 times 'c' and then "3".
                r["feedback"] = std::string(4000, static_cast<char>('a' + t)) + std::to_string(i);
                auto res = post(gameRecordText(r));
                if (res && res->status == 200) ++okCount[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(okCount[t], kEach);
    std::vector<std::string> lines = stored();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
    // Mixed or cut-off writes would not parse, and would give a size other than 11.
    for (const std::string& line : lines) EXPECT_EQ(parseRecord(line).size(), 11u) << line.substr(0, 80);
}

TEST_F(FeedbackRouteTest, SlowClientsAreCutOffAndDoNotHoldUpOthers) {
    // Forty clients that start a request and then send nothing more.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        int fd = connectTo(server_.port());
        ASSERT_GE(fd, 0);
        // The text breaks off inside a header name, so the server cannot treat the request as
        // complete and has to wait for more.
        std::string start = "POST /api/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le";
        ASSERT_EQ(send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
        idle.push_back(fd);
    }
    // This post must be answered while all forty connections are still open on the test's side.
    auto res = post(gameRecordText(sampleRecord()));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // One that keeps sending a header byte every 100 ms is cut off by the
    // total time limit, though it is never quiet for long.
    int slow = connectTo(server_.port());
    ASSERT_GE(slow, 0);
    // About 457 bytes at 100 ms each would take over 45 seconds, far beyond the limit of two. The
    // header line is never ended, so the server cannot answer because the request is complete.
    std::string request =
        "POST /api/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(400, 'p');
    size_t sentBytes = 0;
    bool cut = false;
    for (; sentBytes < request.size(); ++sentBytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, which counts as
        // being cut off.
        if (send(slow, &request[sentBytes], 1, MSG_NOSIGNAL) != 1) {
            cut = true;
            break;
        }
        char byte;
        // A result of 0 means the server closed its side. With nothing to read the call returns -1
        // at once, and a byte of a reply is simply dropped.
        if (recv(slow, &byte, 1, MSG_DONTWAIT) == 0) {
            cut = true;
            break;
        }
        usleep(100000);
    }
    EXPECT_TRUE(cut) << "a trickling client kept its connection for " << sentBytes << " bytes";
    close(slow);
    for (int fd : idle) close(fd);
}

TEST_F(FeedbackRouteTest, GarbledRequestsOnEveryRouteGetAnAnswerAndTheServerStaysUp) {
    const std::string longLine(20000, 'a');
    // Each entry breaks something different: the request line, the version, line lengths, the body
    // length (negative, or too large for 64 bits), a chunk size that is not hex, percent escapes,
    // a picture width, an empty boundary or a path that climbs out.
    const std::vector<std::string> raw = {
        "\r\n\r\n",
        "GARBAGE\r\n\r\n",
        "GET\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        "GET /" + longLine + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + longLine + "\r\n\r\n",
        "POST /api/feedback HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
        "POST /api/feedback HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "POST /api/feedback HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nxx\r\n0\r\n\r\n",
        "POST /oauth/token HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\ncode=%zz&",
        "GET /graph/%00%ff/picture?width=%zz HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /graph/1/picture?width=99999999999999999999999 HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /games/v1/leaderboards/%2e%2e%2f%2e%2e/scores/public HTTP/1.1\r\nHost: x\r\nAuthorization: "
        "Bearer \r\n\r\n",
        "POST /graph/me/photos HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer x\r\n"
        "Content-Type: multipart/form-data; boundary=\r\nContent-Length: 4\r\n\r\n----",
        "GET /oauth/authorize?client_id=%00&redirect_uri=%ff%fe HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    for (const std::string& request : raw) {
        SCOPED_TRACE(request.substr(0, 60));
        int fd = connectTo(server_.port());
        ASSERT_GE(fd, 0);
        // The result is not checked, because the server may refuse and close before it has taken
        // the whole request.
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // Closing only the writing side tells the server that nothing more will come, while the
        // reply can still be read.
        shutdown(fd, SHUT_WR);
        std::string reply;
        char buffer[4096];
        // Reads until the server closes the connection or the read fails, so a reply that comes in
        // pieces is put together.
        for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;)
            reply.append(buffer, static_cast<size_t>(n));
        close(fd);
        // Either an HTTP error or a closed connection; never a success, never root's files.
        if (!reply.empty()) {
            EXPECT_EQ(reply.compare(0, 9, "HTTP/1.1 "), 0) << reply.substr(0, 80);
            // In "HTTP/1.1 400" the character at index 9 is the first digit of the status, so a
            // '2' there would mean success.
            EXPECT_NE(reply[9], '2') << reply.substr(0, 80);
            EXPECT_EQ(reply.find("root:"), std::string::npos);
        }
    }
    auto res = post(gameRecordText(sampleRecord()));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Exactly one record shows that the good post went in and none of the garbled ones did.
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(FeedbackRouteTest, APostWithoutLengthOrCodingHasAnEmptyBodyRatherThanAnEndlessOne) {
    int fd = connectTo(server_.port());
    ASSERT_GE(fd, 0);
    // Without a Content-Length or Transfer-Encoding, HTTP/1.1 gives a request no body.
    // "Connection: close" makes the server end the connection, which ends the read loop below.
    std::string request = "POST /api/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // The writing side is left open on purpose: the server has to decide from the headers alone
    // that there is no body, not from the client hanging up.
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string reply;
    char buffer[1024];
    for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(reply.compare(0, 12, "HTTP/1.1 400"), 0) << reply;
    // Parsed as the empty record, not given up on as a body that never came.
    EXPECT_NE(reply.find("not JSON"), std::string::npos) << reply;
}

TEST_F(FeedbackRouteTest, SigtermFinishesAndExitsZero) {
    // stop() waits for the exit and clears the pid, so TearDown does not stop the server or check
    // it a second time.
    int status = server_.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FeedbackRouteTest, SigkillDuringAStreamOfWritesLosesNoAcknowledgedRecord) {
    std::atomic<bool> stop{false};
    // One list per writer, so they need no lock; they are read only after the joins.
    std::vector<std::vector<std::string>> acknowledged(4);
    std::atomic<int> answered{0};
    std::atomic<int> writersLeft{4};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                Record r = sampleRecord();
                // Gives each post its own mark, such as "2-17" for post 17 of writer 2, by which
                // it can be found in the export.
                r["timestamp"] = std::to_string(t) + "-" + std::to_string(i);
                auto res = post(gameRecordText(r));
                // No reply means the server is gone. The record may or may not have been stored,
                // so it is not counted as acknowledged.
                if (!res) break;
                if (res->status == 200) acknowledged[t].push_back(r["timestamp"]);
                // Counts any answer, whatever its status; only those with 200 went into the list
                // above.
                ++answered;
            }
            --writersLeft;
        });
    }
    // Kill it in the middle of the stream, once it is well under way.
    while (answered < 120 && writersLeft > 0) usleep(2000);
    // The kill comes before the stop flag is set, so the writers are still posting when the server
    // dies.
    int status = server_.stop(SIGKILL);
    stop = true;
    for (std::thread& w : writers) w.join();
    // Confirms that the server died of the signal and had not already exited by itself.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::set<std::string> found;
    // No server is running now, so the export opens the database just as the kill left it.
    for (const std::string& line : stored()) {
        Record r = parseRecord(line);
        ASSERT_EQ(r.size(), 11u) << "a half-written record: " << line;
        found.insert(r["timestamp"]);
    }
    // The check goes one way only. The export may hold more than was acknowledged, because a
    // record can be stored just before the kill cuts off its reply.
    for (const auto& list : acknowledged) {
        for (const std::string& ts : list) EXPECT_TRUE(found.count(ts)) << "acknowledged and lost: " << ts;
    }
    // It opens again and goes on.
    std::string problem;
    // The same database is served by a new process, on a port that may differ; post() asks server_
    // for it on each call. TearDown then stops this second server and checks its exit.
    ASSERT_TRUE(server_.start(db_, {}, problem)) << problem;
    auto res = post(gameRecordText(sampleRecord()));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace servertest
