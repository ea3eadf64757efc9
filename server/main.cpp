// kavrel2048-server: the game's online services (sign-in, friends, scores,
// pictures, photos, leaderboards, feedback) and the commands an operator runs
// on its database.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/AccessLog.h"
#include "server/Backup.h"
#include "server/Config.h"
#include "server/Crypto.h"
#include "server/HttpHost.h"
#include "server/Metrics.h"
#include "server/Picture.h"
#include "server/Service.h"
#include "server/Store.h"
#include "server/Web.h"

namespace {

using namespace server;

void printUsage(FILE* to) {
    std::fprintf(
        to,
        "usage: kavrel2048-server [OPTIONS]            serve\n"
        "       kavrel2048-server [--db URL] COMMAND   administer\n"
        "\n"
        "Options:\n"
        "  --listen HOST:PORT     address to serve on (default 127.0.0.1:8765; port 0 picks one)\n"
        "  --db URL               sqlite:PATH or postgresql://... (default: sqlite file\n"
        "                         kavrel2048-server.db in the XDG data directory)\n"
        "  --db-connections N     PostgreSQL connections this process holds at most (default 24)\n"
        "  --public-url URL       how browsers reach this server (default http://HOST:PORT)\n"
        "  --tls-cert FILE --tls-key FILE   serve HTTPS\n"
        "  --open-signup          anyone may create an account on the sign-up page\n"
        "  --request-timeout S    seconds a client has to send a whole request (default 20)\n"
        "  --header-timeout S     seconds from connecting (or a request's first byte) to\n"
        "                         the end of its headers, TLS handshake included (default 10)\n"
        "  --idle-timeout S       seconds an idle connection is kept open (default 5)\n"
        "  --min-body-rate B      bytes per second a body must average after its first\n"
        "                         5 seconds (default 8192; 0: no minimum)\n"
        "  --max-connections N    open connections in all (default 10000, kept below\n"
        "                         the descriptor limit)\n"
        "  --max-connections-per-address N   open connections from one address (default 100)\n"
        "  --trust-proxy CIDR...  peers in these networks (IPv4 or IPv6, such as 10.0.0.0/8\n"
        "                         or fd00::/8) are proxies: the client is the rightmost\n"
        "                         X-Forwarded-For address outside them\n"
        "  --log FILE             the access log goes to FILE (reopened on SIGHUP), not stderr\n"
        "  --metrics-listen HOST:PORT   serve Prometheus metrics on /metrics there (off by default)\n"
        "  --config FILE          key = value lines named as these options; the command line wins\n"
        "  --version              the version\n"
        "  --help                 this text\n"
        "\n"
        "Commands:\n"
        "  user add NAME [--email ADDRESS]   password is read from stdin\n"
        "  user list\n"
        "  user delete NAME\n"
        "  friend add A B | friend remove A B\n"
        "  app add ID --leaderboard LID [--name NAME] [--redirect-path PATH] [--app-redirect URI]\n"
        "                         NAME is what the consent page calls the application;\n"
        "                         loopback path defaults to /callback; URI is the phone\n"
        "                         app's private-use-scheme redirect, such as\n"
        "                         com.example.app:/oauth2redirect\n"
        "  app set-redirect ID URI           registers (or, with \"\", removes) that redirect\n"
        "  app set-name ID NAME              the name on the consent page (\"\": the id)\n"
        "  export feedback                   the feedback records as JSON lines on stdout\n"
        "  backup FILE                       a consistent copy of the SQLite database, also\n"
        "                                    while it serves\n"
        "\n"
        "When serving, the first line on stdout is \"listening on HOST:PORT\"; with\n"
        "--metrics-listen the second is \"metrics on HOST:PORT\".\n");
}

std::string defaultDbUrl() {
    std::string dir;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // systemd names the service's StateDirectory= here (the first of them).
    const char* state = std::getenv("STATE_DIRECTORY");
    if (state && state[0] == '/') {
        dir = std::string(state).substr(0, std::string(state).find(':'));
    } else if (xdg && xdg[0] == '/') {
        dir = xdg;
    } else {
        const char* home = std::getenv("HOME");
        dir = std::string(home && home[0] ? home : ".") + "/.local/share";
    }
    // Missing directories of the chain are made, for the owner alone, when the database is opened.
    return "sqlite:" + dir + "/kavrel2048-server.db";
}

// Reads one line, with echo off if stdin is a terminal; piped input gets no prompt. End of input
// gives an empty string, which the caller refuses as too short.
std::string readPassword() {
    bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        // The prompt goes to stderr because stdout carries the new user's id and name.
        std::fprintf(stderr, "Password: ");
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        // Echo must come back before returning, as the terminal setting outlives this process.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    // Input piped from a file with CRLF line ends would otherwise carry the carriage return into
    // the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

const char* const kAppRedirectRule =
    "the app redirect must be a private-use scheme with a dot in it, \":/\" and a plain path, "
    "such as com.example.app:/oauth2redirect";

const char* const kAppNameRule =
    "application names are at most 80 bytes of UTF-8 text without control characters";

// Shown on the consent page (escaped there): any text a person would call
// a game, but no control characters or broken UTF-8 in the operator's typing.
bool appNameValid(const std::string& name) {
    if (name.size() > 80) return false;
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) return false;
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > name.size()) return false;
        uint32_t code = length == 1 ? c : c & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        bool overlong =
            (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
            (code >= 0x80 && code < 0xa0))
            return false;
        i += length;
    }
    return true;
}

// Returns the exit status 1, so callers can report and leave in one statement. Status 2 is kept
// for an unknown command or option.
int fail(const std::string& message) {
    std::fprintf(stderr, "kavrel2048-server: %s\n", message.c_str());
    return 1;
}

int runCommand(Store& store, const std::vector<std::string>& args) {
    auto is = [&](std::initializer_list<const char*> words) {
        if (args.size() < words.size()) return false;
        size_t i = 0;
        for (const char* w : words) {
            if (args[i++] != w) return false;
        }
        return true;
    };
    int64_t now = nowSeconds();
    if (is({"user", "add"}) && (args.size() == 3 || (args.size() == 5 && args[3] == "--email"))) {
        const std::string& name = args[2];
        if (!validUserName(name)) return fail("names are 3 to 32 of A-Z a-z 0-9 . _ -");
        std::string password = readPassword();
        if (password.size() < 8)
            return fail("the password (read from stdin) must have at least 8 characters");
        std::string hash = hashPassword(password);
        if (hash.empty()) return fail("could not hash the password");
        std::optional<int64_t> id = store.addUser(name, hash, args.size() == 5 ? args[4] : "", now);
        if (!id) return fail("the name " + name + " is taken");
        std::printf("%lld\t%s\n", static_cast<long long>(*id), name.c_str());
        return 0;
    }
    if (is({"user", "list"}) && args.size() == 2) {
        for (const User& u : store.users()) {
            std::printf("%lld\t%s\t%s\n", static_cast<long long>(u.id), u.name.c_str(), u.email.c_str());
        }
        return 0;
    }
    if (is({"user", "delete"}) && args.size() == 3) {
        if (!store.deleteUser(args[2])) return fail("no user " + args[2]);
        return 0;
    }
    if ((is({"friend", "add"}) || is({"friend", "remove"})) && args.size() == 4) {
        std::optional<User> a = store.userByName(args[2]);
        std::optional<User> b = store.userByName(args[3]);
        if (!a) return fail("no user " + args[2]);
        if (!b) return fail("no user " + args[3]);
        if (a->id == b->id) return fail("a player cannot be their own friend");
        if (args[1] == "add") {
            store.addFriendship(a->id, b->id, now);
        } else if (!store.removeFriendship(a->id, b->id)) {
            return fail(args[2] + " and " + args[3] + " are not friends");
        }
        return 0;
    }
    if (is({"app", "add"}) && args.size() >= 3) {
        App app;
        app.id = args[2];
        app.redirectPath = "/callback";
        for (size_t i = 3; i < args.size(); i += 2) {
            if (i + 1 >= args.size()) return fail("option " + args[i] + " needs a value");
            if (args[i] == "--leaderboard") {
                app.leaderboardId = args[i + 1];
            } else if (args[i] == "--redirect-path") {
                app.redirectPath = args[i + 1];
            } else if (args[i] == "--app-redirect") {
                app.appRedirect = args[i + 1];
            } else if (args[i] == "--name") {
                app.name = args[i + 1];
            } else {
                return fail("unknown option " + args[i]);
            }
        }
        auto plain = [](const std::string& s) {
            if (s.empty() || s.size() > 128) return false;
            for (char ch : s) {
                if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '_' && ch != '-')
                    return false;
            }
            return true;
        };
        if (!plain(app.id)) return fail("application ids are 1 to 128 of A-Z a-z 0-9 . _ -");
        if (!plain(app.leaderboardId))
            return fail("app add needs --leaderboard LID (1 to 128 of A-Z a-z 0-9 . _ -)");
        bool pathOk =
            app.redirectPath.size() > 1 && app.redirectPath.size() <= 200 && app.redirectPath[0] == '/';
        for (char ch : app.redirectPath) {
            pathOk = pathOk && (std::isalnum(static_cast<unsigned char>(ch)) || std::strchr("/._-~", ch));
        }
        if (!pathOk) return fail("--redirect-path must be a plain path such as /callback");
        if (!app.appRedirect.empty() && !appRedirectValid(app.appRedirect)) return fail(kAppRedirectRule);
        if (!appNameValid(app.name)) return fail(kAppNameRule);
        if (!store.addApp(app, now)) return fail("the application or leaderboard id is already in use");
        return 0;
    }
    if (is({"app", "set-redirect"}) && args.size() == 4) {
        if (!args[3].empty() && !appRedirectValid(args[3])) return fail(kAppRedirectRule);
        if (!store.setAppRedirect(args[2], args[3])) return fail("no application " + args[2]);
        return 0;
    }
    if (is({"app", "set-name"}) && args.size() == 4) {
        if (!appNameValid(args[3])) return fail(kAppNameRule);
        if (!store.setAppName(args[2], args[3])) return fail("no application " + args[2]);
        return 0;
    }
    if (is({"export", "feedback"}) && args.size() == 2) {
        store.eachFeedback([](int64_t, const std::string& record) { std::printf("%s\n", record.c_str()); });
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "kavrel2048-server: unknown command\n");
    printUsage(stderr);
    return 2;
}

// Self-pipe: the handlers only set a flag and poke the watcher thread, which
// does the work: 'T' stops serving, 'H' reopens the log, 0 ends the watcher.
std::atomic<bool> gStopRequested{false};
// The watcher reads end 0; the signal handler and serve() write to end 1. Both are -1 until
// serve() makes the pipe.
int gWakePipe[2] = {-1, -1};

void poke(char byte) {
    ssize_t ignored = ::write(gWakePipe[1], &byte, 1);
    (void)ignored;
}

void onStopSignal(int) {
    gStopRequested = true;
    poke('T');
}

void onHangUp(int) { poke('H'); }

// Requests still running this long after SIGTERM are cut off; every write
// acknowledged before then is committed already.
constexpr auto kDrainLimit = std::chrono::seconds(10);
// A request's every statement; a slower one, or a database that is away,
// gets the client a 503 it can retry instead of a hang.
constexpr int kDbStatementSeconds = 2;
// How long a request waits for one of the process's database connections.
constexpr auto kDbPoolWait = std::chrono::seconds(1);

void installSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onHangUp;
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a client hanging up mid-reply must not kill us
}

std::string shown(const ListenOptions& where, int port) {
    std::string host = where.host.find(':') != std::string::npos ? "[" + where.host + "]" : where.host;
    return host + ":" + std::to_string(port);
}

int serve(Store& store, const ServerConfig& config, AccessLog& accessLog) {
    // Bodies of up to 8 MiB, 64 MiB password hashes and the few MiB a picture
    // is reduced into come and go: from a fixed 1 MiB up they get mappings of
    // their own, so their memory goes back to the system when they go,
    // instead of staying in the heap after a burst (glibc's moving threshold
    // would keep them there).
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    HttpHost host(config.listen);
    std::string problem;
    bool inUse = false;
    if (!host.bind(problem, inUse)) {
        fail(problem);
        // Another server has the port: said apart from a bad configuration,
        // so that a supervisor does not take it for a crash.
        return inUse ? 2 : 1;
    }
    ServiceOptions options = config.service;
    std::string address = shown(config.listen, host.port());
    if (options.publicUrl.empty())
        options.publicUrl = std::string(host.tls() ? "https://" : "http://") + address;
    options.secureCookies = options.publicUrl.compare(0, 8, "https://") == 0;
    // While serving, a request waits a few seconds at most for the database
    // and then hears 503. PostgreSQL caps the connections of all processes
    // on it together, so each takes no more than its share.
    store.database().limitStatements(kDbStatementSeconds);
    if (store.database().dialect() == Database::Dialect::Postgres)
        store.database().limitConnections(config.dbConnections, kDbPoolWait);
    Service service(store, options);
    service.install(host.server());

    Metrics metrics;
    MetricsListener metricsListener(metrics);
    if (config.metricsOn) {
        if (!metricsListener.start(config.metrics, problem)) return fail(problem);
        store.database().setObserver(&metrics);
        host.onConnections([&metrics](size_t open) { metrics.setOpenConnections(open); });
    }
    host.onFinished([&](const FinishedRequest& request) {
        accessLog.write(request);
        if (config.metricsOn) metrics.requestFinished(request);
    });

    if (::pipe2(gWakePipe, O_CLOEXEC) != 0) return fail("cannot make a pipe");
    installSignals();

    std::printf("listening on %s\n", address.c_str());
    if (config.metricsOn)
        std::printf("metrics on %s\n", shown(config.metrics, metricsListener.port()).c_str());
    std::fflush(stdout);

    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool listenDone = false;
    std::thread watcher([&] {
        char byte = 0;
        for (;;) {
            ssize_t n = ::read(gWakePipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte != 'H') break;
            std::string why;
            if (!accessLog.reopen(why)) std::fprintf(stderr, "kavrel2048-server: %s\n", why.c_str());
        }
        if (!gStopRequested) return;
        // stop() does nothing until the accept loop runs, so a signal that
        // comes early is repeated until listening has ended.
        auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
        std::unique_lock<std::mutex> lock(doneMutex);
        while (!listenDone) {
            host.stop();
            if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "kavrel2048-server: requests still running after %lld s are cut off\n",
                             static_cast<long long>(kDrainLimit.count()));
                std::fflush(stderr);
                ::_exit(0);
            }
            doneCv.wait_for(lock, std::chrono::milliseconds(20));
        }
    });
    bool listened = host.run();
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        listenDone = true;
    }
    doneCv.notify_all();
    if (!gStopRequested) poke(0);
    watcher.join();
    metricsListener.stop();
    store.database().setObserver(nullptr);
    if (gStopRequested) return 0;
    if (!listened) return fail("listening failed");
    return 1;
}

int backup(const std::string& dbUrl, const std::vector<std::string>& command) {
    if (command.size() != 2 || command[1].empty()) {
        std::fprintf(stderr, "kavrel2048-server: backup takes one FILE\n");
        return 2;
    }
    if (dbUrl.compare(0, 7, "sqlite:") != 0) {
        return fail("backup copies SQLite databases; back up PostgreSQL with pg_dump (docs/OPERATIONS.md)");
    }
    std::string problem;
    if (!backupSqlite(dbUrl.substr(7), command[1], problem)) return fail(problem);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ParsedArgs parsed = parseArgs(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.outcome) {
        case ParsedArgs::Outcome::Help:
            printUsage(stdout);
            return 0;
        case ParsedArgs::Outcome::Version:
            std::printf("kavrel2048-server %s\n", KAVREL_VERSION);
            return 0;
        case ParsedArgs::Outcome::Error:
            std::fprintf(stderr, "kavrel2048-server: %s\n", parsed.problem.c_str());
            return parsed.exitCode;
        case ParsedArgs::Outcome::Run:
            break;
    }
    ServerConfig& config = parsed.config;
    for (const std::string& word : config.command) {
        // Names, e-mails and ids go into the database as text.
        if (!validText(word)) return fail("the command's words must be UTF-8 text");
    }
    if (!initCrypto()) return fail("cannot start libsodium");
    if (config.dbUrl.empty()) config.dbUrl = defaultDbUrl();
    // A copy needs no schema of its own, so it is made before anything is migrated.
    if (!config.command.empty() && config.command[0] == "backup") return backup(config.dbUrl, config.command);

    try {
        std::unique_ptr<Database> db = Database::open(config.dbUrl);
        Store store(*db);
        store.migrate();
        if (!config.command.empty()) return runCommand(store, config.command);
        AccessLog accessLog;
        std::string problem;
        if (!accessLog.open(config.logPath, problem)) return fail(problem);
        return serve(store, config, accessLog);
    } catch (const SchemaTooNew& e) {
        return fail(e.what());
    } catch (const DbError& e) {
        return fail(std::string("database: ") + e.what());
    }
}
