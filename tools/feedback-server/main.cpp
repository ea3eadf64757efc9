// feedback-server: takes the feedback records the game posts and appends each
// one as a line of JSON to a file. Listens on 127.0.0.1 only.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// Passed to both bind calls and printed in the listening line, so the address reported is the one
// bound.
const char* const kHost = "127.0.0.1";
constexpr int kDefaultPort = 8765;
// 64 * 1024 = 65536 bytes. The 413 text in main spells this size out by hand, so change the two
// together.
constexpr size_t kMaxBody = 64 * 1024;

// The record the game sends: these keys, every value a string, nothing else.
const char* const kFields[] = {"email",   "rating",    "feedback", "os",          "osVersion",  "device",
                               "version", "timestamp", "country",  "packageName", "projectName"};
// Eleven at present. Derived from the array, so the member count check in normaliseRecord follows
// when a key is added or removed.
constexpr size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

void printUsage(FILE* to) {
    std::fprintf(to,
                 "usage: feedback-server [--port N] [--out FILE]\n"
                 "  Accepts POST /api/feedback on 127.0.0.1 and appends each record to FILE\n"
                 "  as one line of JSON.\n"
                 "  --port N    port to listen on (default %d; 0 picks a free one)\n"
                 "  --out FILE  file the records are appended to (default feedback.jsonl)\n"
                 "  --help      this text\n"
                 "The first line on stdout is \"listening on 127.0.0.1:PORT\".\n",
                 kDefaultPort);
}

// Writes port only on success. "0" passes, and main takes it as a request for any free port.
bool parsePort(const char* text, int& port) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // Each test catches a different bad input: errno a number too big for long, end == text an
    // empty or non-numeric string, *end trailing characters as in "80a", and the range check
    // values such as -1 or 65536.
    if (errno || end == text || *end || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

bool isKnownField(const char* name) {
    for (const char* field : kFields) {
        if (std::strcmp(field, name) == 0) return true;
    }
    return false;
}

// Checks the body and gives it back compact, on one line; else says why not.
bool normaliseRecord(const std::string& body, std::string& line, std::string& why) {
    rapidjson::Document doc;
    // With this flag invalid UTF-8 is a parse error instead of being copied into the output file.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
    if (doc.HasParseError()) {
        why = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError());
        return false;
    }
    if (!doc.IsObject()) {
        why = "not a JSON object";
        return false;
    }
    // Runs in kFields order, so a body lacking several keys is told about the first one in that
    // list. FindMember needs an object, hence the IsObject check before it.
    for (const char* field : kFields) {
        auto member = doc.FindMember(field);
        if (member == doc.MemberEnd()) {
            why = std::string("missing field ") + field;
            return false;
        }
        if (!member->value.IsString()) {
            why = std::string("field ") + field + " is not a string";
            return false;
        }
    }
    // Every known key is there, so more members means an unknown or repeated one.
    if (doc.MemberCount() != kFieldCount) {
        // With a second "email" beside the eleven keys the count is 12, this loop finds no unknown
        // name, and the repeat is reported instead.
        for (auto member = doc.MemberBegin(); member != doc.MemberEnd(); ++member) {
            if (!isKnownField(member->name.GetString())) {
                why = std::string("unknown field ") + member->name.GetString();
                return false;
            }
        }
        why = "a field appears twice";
        return false;
    }
    // Members are written in the order the client sent them, not in kFields order.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);  // escapes control characters, so no raw newline survives
    line.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

// Goes through the writer because the message can hold a field name taken from the request, whose
// quotes or backslashes need escaping.
std::string errorJson(const std::string& message) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("error");
    writer.String(message.c_str(), static_cast<rapidjson::SizeType>(message.size()));
    writer.EndObject();
    return buffer.GetString();
}

// Appends whole lines; one write per line under a lock, so concurrent
// requests never interleave inside a record.
class RecordFile {
public:
    // O_APPEND keeps records from earlier runs and puts each write at the current end of the file.
    // On failure errno is left for main to print.
    bool open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        return fd_ >= 0;
    }
    ~RecordFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Adds no newline itself: the caller must pass a line that already ends in one.
    bool append(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t done = 0;
        // A write may take only part of the data: if 200 of 300 bytes go out, the next pass sends
        // the remaining 100 from offset 200, still under the lock.
        while (done < line.size()) {
            ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::mutex mutex_;
};

// Self-pipe: the handler only sets a flag and pokes the watcher thread.
std::atomic<bool> gStopRequested{false};
// Index 0 is the end the watcher reads; index 1 is written by onSignal, and by main when listening
// ends without a signal.
int gWakePipe[2] = {-1, -1};

// Only async-signal-safe work is allowed here, so stopping the server is left to the watcher. The
// flag is set before the byte is sent, so the woken watcher sees it.
void onSignal(int) {
    gStopRequested = true;
    char byte = 1;
    ssize_t ignored = ::write(gWakePipe[1], &byte, 1);
    (void)ignored;
}

}  // namespace

// Exit status is 0 for help or a stop by signal, 2 for a bad command line, and 1 when setup or
// listening fails.
int main(int argc, char** argv) {
    int port = kDefaultPort;
    std::string outPath = "feedback.jsonl";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        }
        // An option given last without its value fails this test and ends up in the final else as
        // an unexpected argument.
        if (arg == "--port" && i + 1 < argc) {
            if (!parsePort(argv[++i], port)) {
                std::fprintf(stderr, "feedback-server: bad port '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--out" && i + 1 < argc && argv[i + 1][0]) {
            outPath = argv[++i];
        } else {
            std::fprintf(stderr, "feedback-server: unexpected argument '%s'\n", arg.c_str());
            printUsage(stderr);
            return 2;
        }
    }

    // Declared before the server because the request handler holds a reference to it.
    RecordFile records;
    if (!records.open(outPath)) {
        std::fprintf(stderr, "feedback-server: cannot open %s: %s\n", outPath.c_str(), std::strerror(errno));
        return 1;
    }

    // Must come before the handlers are installed, since onSignal writes to this pipe.
    if (::pipe2(gWakePipe, O_CLOEXEC) != 0) {
        std::perror("feedback-server: pipe");
        return 1;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a client hanging up mid-reply must not kill us

    httplib::Server server;
    server.set_payload_max_length(kMaxBody);
    // The library serves requests from several threads; line and why are local to each call, and
    // the shared records object does its own locking.
    server.Post("/api/feedback", [&records](const httplib::Request& req, httplib::Response& res) {
        std::string line;
        std::string why;
        if (!normaliseRecord(req.body, line, why)) {
            res.status = 400;
            res.set_content(errorJson(why), "application/json");
            return;
        }
        line.push_back('\n');
        if (!records.append(line)) {
            std::fprintf(stderr, "feedback-server: write failed: %s\n", std::strerror(errno));
            res.status = 500;
            res.set_content(errorJson("could not store the record"), "application/json");
            return;
        }
        res.status = 200;
        res.set_content("{\"status\":\"ok\"}", "application/json");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Replies from the handler above already carry their reason, so only errors raised by the
        // library itself get a body here.
        if (!res.body.empty()) return;
        const char* message = res.status == 404 ? "not found"
                              : res.status == 413 ? "body larger than 64 KiB"
                                                  : "bad request";
        res.set_content(errorJson(message), "application/json");
    });

    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port(kHost);
    } else if (!server.bind_to_port(kHost, port)) {
        bound = -1;
    }
    if (bound < 0) {
        std::fprintf(stderr, "feedback-server: cannot listen on %s:%d\n", kHost, port);
        return 1;
    }
    std::printf("listening on %s:%d\n", kHost, bound);
    // Stdout is fully buffered when it is a pipe, so without the flush a parent process would not
    // see the port.
    std::fflush(stdout);

    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool listenDone = false;
    std::thread watcher([&] {
        char byte = 0;
        while (::read(gWakePipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        // Woken by main rather than by a signal: listening has already ended, so nothing is left
        // to stop.
        if (!gStopRequested) return;
        // stop() is a no-op until the accept loop runs, so a signal that comes
        // early is repeated until listening has ended.
        std::unique_lock<std::mutex> lock(doneMutex);
        while (!listenDone) {
            server.stop();
            // Waiting releases doneMutex, which lets main set listenDone; the notify then ends the
            // wait before the 20 ms are up.
            doneCv.wait_for(lock, std::chrono::milliseconds(20));
        }
    });

    // Blocks the main thread until the watcher stops the server or listening fails.
    bool listened = server.listen_after_bind();
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        listenDone = true;
    }
    doneCv.notify_all();
    // Without a signal the watcher is still blocked in read, and the join below would hang unless
    // this byte woke it.
    if (!gStopRequested) {
        char byte = 0;
        ssize_t ignored = ::write(gWakePipe[1], &byte, 1);
        (void)ignored;
    }
    watcher.join();

    if (gStopRequested) return 0;
    if (!listened) std::fprintf(stderr, "feedback-server: listening failed\n");
    return 1;
}
