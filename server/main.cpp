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

#include "server/Crypto.h"
#include "server/HttpHost.h"
#include "server/Picture.h"
#include "server/Service.h"
#include "server/Store.h"
#include "server/Web.h"

namespace {

using namespace server;

void printUsage(FILE* to) {
    std::fprintf(to,
                 "usage: kavrel2048-server [OPTIONS]            serve\n"
                 "       kavrel2048-server [--db URL] COMMAND   administer\n"
                 "\n"
                 "Options:\n"
                 "  --listen HOST:PORT     address to serve on (default 127.0.0.1:8765; port 0 picks one)\n"
                 "  --db URL               sqlite:PATH or postgresql://... (default: sqlite file\n"
                 "                         kavrel2048-server.db in the XDG data directory)\n"
                 "  --public-url URL       how browsers reach this server (default http://HOST:PORT)\n"
                 "  --tls-cert FILE --tls-key FILE   serve HTTPS\n"
                 "  --open-signup          anyone may create an account on the sign-up page\n"
                 "  --request-timeout S    seconds a client has to send a request (default 20)\n"
                 "  --help                 this text\n"
                 "\n"
                 "Commands:\n"
                 "  user add NAME [--email ADDRESS]   password is read from stdin\n"
                 "  user list\n"
                 "  user delete NAME\n"
                 "  friend add A B | friend remove A B\n"
                 "  app add ID --leaderboard LID [--redirect-path PATH] [--app-redirect URI]\n"
                 "                         loopback path defaults to /callback; URI is the phone\n"
                 "                         app's private-use-scheme redirect, such as\n"
                 "                         com.example.app:/oauth2redirect\n"
                 "  app set-redirect ID URI           registers (or, with \"\", removes) that redirect\n"
                 "  export feedback                   the feedback records as JSON lines on stdout\n"
                 "\n"
                 "When serving, the first line on stdout is \"listening on HOST:PORT\".\n");
}

std::string defaultDbUrl() {
    std::string dir;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        dir = xdg;
    } else {
        const char* home = std::getenv("HOME");
        dir = std::string(home && home[0] ? home : ".") + "/.local/share";
    }
    // Missing directories of the chain are made, for the owner alone, when the database is opened.
    return "sqlite:" + dir + "/kavrel2048-server.db";
}

bool parseListen(const std::string& text, ListenOptions& out) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string port = text.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || errno || *end || value < 0 || value > 65535) return false;
    out.host = host;
    out.port = static_cast<int>(value);
    return true;
}

std::string readPassword() {
    bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "Password: ");
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

const char* const kAppRedirectRule =
    "the app redirect must be a private-use scheme with a dot in it, \":/\" and a plain path, "
    "such as com.example.app:/oauth2redirect";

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
        if (!store.addApp(app, now)) return fail("the application or leaderboard id is already in use");
        return 0;
    }
    if (is({"app", "set-redirect"}) && args.size() == 4) {
        if (!args[3].empty() && !appRedirectValid(args[3])) return fail(kAppRedirectRule);
        if (!store.setAppRedirect(args[2], args[3])) return fail("no application " + args[2]);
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

// Self-pipe: the handler only sets a flag and pokes the watcher thread.
std::atomic<bool> gStopRequested{false};
int gWakePipe[2] = {-1, -1};

void onSignal(int) {
    gStopRequested = true;
    char byte = 1;
    ssize_t ignored = ::write(gWakePipe[1], &byte, 1);
    (void)ignored;
}

int serve(Store& store, const ListenOptions& listen, ServiceOptions options) {
    HttpHost host(listen);
    std::string problem;
    if (!host.bind(problem)) return fail(problem);
    std::string shownHost =
        listen.host.find(':') != std::string::npos ? "[" + listen.host + "]" : listen.host;
    if (options.publicUrl.empty()) {
        options.publicUrl =
            std::string(host.tls() ? "https://" : "http://") + shownHost + ":" + std::to_string(host.port());
    }
    options.secureCookies = options.publicUrl.compare(0, 8, "https://") == 0;
    Service service(store, options);
    service.install(host.server());

    if (::pipe2(gWakePipe, O_CLOEXEC) != 0) return fail("cannot make a pipe");
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a client hanging up mid-reply must not kill us

    std::printf("listening on %s:%d\n", shownHost.c_str(), host.port());
    std::fflush(stdout);

    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool listenDone = false;
    std::thread watcher([&] {
        char byte = 0;
        while (::read(gWakePipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        if (!gStopRequested) return;
        // stop() does nothing until the accept loop runs, so a signal that
        // comes early is repeated until listening has ended.
        std::unique_lock<std::mutex> lock(doneMutex);
        while (!listenDone) {
            host.stop();
            doneCv.wait_for(lock, std::chrono::milliseconds(20));
        }
    });
    bool listened = host.run();
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        listenDone = true;
    }
    doneCv.notify_all();
    if (!gStopRequested) {
        char byte = 0;
        ssize_t ignored = ::write(gWakePipe[1], &byte, 1);
        (void)ignored;
    }
    watcher.join();
    if (gStopRequested) return 0;
    if (!listened) return fail("listening failed");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Uploads and pictures pass through buffers of a few MiB on many worker
    // threads. With its sliding threshold the allocator soon keeps those in
    // each thread's own heap once freed, and the server's memory grows with
    // the number of threads instead of with the work in hand; a fixed
    // threshold maps each large buffer by itself and gives it back when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ListenOptions listen;
    ServiceOptions options;
    std::string dbUrl;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc || !argv[i + 1][0]) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        } else if (arg == "--listen") {
            if (!value(text) || !parseListen(text, listen)) return fail("--listen takes HOST:PORT");
        } else if (arg == "--db") {
            if (!value(dbUrl)) return fail("--db takes sqlite:PATH or postgresql://...");
        } else if (arg == "--public-url") {
            if (!value(options.publicUrl)) return fail("--public-url takes a URL");
            while (!options.publicUrl.empty() && options.publicUrl.back() == '/')
                options.publicUrl.pop_back();
        } else if (arg == "--tls-cert") {
            if (!value(listen.tlsCert)) return fail("--tls-cert takes a file");
        } else if (arg == "--tls-key") {
            if (!value(listen.tlsKey)) return fail("--tls-key takes a file");
        } else if (arg == "--open-signup") {
            options.openSignup = true;
        } else if (arg == "--request-timeout") {
            if (!value(text) || std::atoi(text.c_str()) < 1)
                return fail("--request-timeout takes whole seconds");
            listen.requestSeconds = std::atoi(text.c_str());
        } else if (command.empty() && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "kavrel2048-server: unknown option '%s'\n", arg.c_str());
            printUsage(stderr);
            return 2;
        } else {
            command.push_back(arg);
        }
    }
    for (const std::string& word : command) {
        // Names, e-mails and ids go into the database as text.
        if (!validText(word)) return fail("the command's words must be UTF-8 text");
    }
    if (listen.tlsCert.empty() != listen.tlsKey.empty()) return fail("--tls-cert and --tls-key go together");
    if (!initCrypto()) return fail("cannot start libsodium");
    if (dbUrl.empty()) dbUrl = defaultDbUrl();

    try {
        std::unique_ptr<Database> db = Database::open(dbUrl);
        Store store(*db);
        store.migrate();
        if (!command.empty()) return runCommand(store, command);
        return serve(store, listen, options);
    } catch (const SchemaTooNew& e) {
        return fail(e.what());
    } catch (const DbError& e) {
        return fail(std::string("database: ") + e.what());
    }
}
