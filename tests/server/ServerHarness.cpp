#include "ServerHarness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <regex>
#include <sstream>

#include "server/Crypto.h"
#include "server/Web.h"

extern char** environ;

namespace servertest {
namespace {

// A server that stops reading a body it refuses closes the socket under a
// client still writing; that must fail the write, not end the test run.
const bool kPipeIgnored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

// A file that does not exist or is empty gives an empty string, so start() can poll before the
// server has written anything.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Spawns argv with stdin/stdout/stderr from files; returns the pid.
pid_t spawn(const std::vector<std::string>& args, const std::string& in, const std::string& out,
            const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn wants writable char pointers, so argv points into this copy. The copy must not
    // change size or go away before the spawn call returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    // There is no PATH search here, so the first argument must be a path to the program. The child
    // inherits the environment of the test run.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Binding to port 0 makes the kernel choose a port, and getsockname reads the choice back. The
// socket is closed so that the caller's program can bind the number itself.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Gives the exit code, or -1 when the program could not be spawned or was ended by a signal, so
// callers need only compare with 0. Standard error goes to a second file, with ".err" added to the
// name.
int runQuiet(const std::vector<std::string>& args, const std::string& logPath) {
    pid_t pid = spawn(args, "/dev/null", logPath, logPath + ".err");
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                   const std::string& err) {
    return spawn(args, in, out, err);
}

int freeLoopbackPort() { return freePort(); }

TempDir::TempDir() {
    char pattern[] = "/tmp/k2048-server-test-XXXXXX";
    char* made = mkdtemp(pattern);
    path_ = made ? std::string(made) + "/" : std::string("/tmp/");
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    // When mkdtemp failed, path_ is "/tmp/" itself, and that must not be deleted.
    if (path_.size() > 5 && path_.compare(0, 5, "/tmp/") == 0 && path_ != "/tmp/") {
        std::string command = "rm -rf '" + path_ + "'";
        int ignored = std::system(command.c_str());
        (void)ignored;
    }
}

CommandResult runServerCommand(const std::vector<std::string>& args, const std::string& input, int seconds) {
    TempDir dir;
    std::ofstream(dir.path() + "in", std::ios::binary) << input;
    std::vector<std::string> all = {KAVREL_SERVER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    CommandResult result;
    pid_t pid = spawn(all, dir.path() + "in", dir.path() + "out", dir.path() + "err");
    if (pid < 0) return result;
    int status = 0;
    if (seconds > 0) {
        bool exited = false;
        for (int i = 0; i < seconds * 100 && !exited; ++i) {
            exited = waitpid(pid, &status, WNOHANG) == pid;
            if (!exited) usleep(10000);
        }
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.out = readAll(dir.path() + "out");
            result.err = readAll(dir.path() + "err");
            return result;
        }
    } else {
        waitpid(pid, &status, 0);
    }
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readAll(dir.path() + "out");
    result.err = readAll(dir.path() + "err");
    return result;
}

bool ServerProcess::start(const std::string& db, const std::vector<std::string>& extra,
                          std::string& problem) {
    dir_ = std::make_unique<TempDir>();
    logPath_ = dir_->path() + "stderr";
    outPath_ = dir_->path() + "stdout";
    const std::string& outPath = outPath_;
    std::vector<std::string> args = {KAVREL_SERVER_BINARY, "--db", db, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = spawn(args, "/dev/null", outPath, logPath_);
    if (pid_ < 0) {
        problem = "could not start the server";
        return false;
    }
    // Its first line gives the port; it comes once the socket is bound.
    for (int i = 0; i < 1000; ++i) {
        std::string out = readAll(outPath);
        if (out.find('\n') != std::string::npos) {
            if (std::sscanf(out.c_str(), "listening on 127.0.0.1:%d", &port_) == 1) return true;
            problem = "unexpected first line: " + out;
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            problem = "the server exited: " + readAll(logPath_);
            return false;
        }
        usleep(10000);
    }
    problem = "the server did not say where it listens";
    return false;
}

int ServerProcess::stop(int signal) {
    if (pid_ <= 0) return -1;
    if (signal != 0) kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

// This body runs before the members are destroyed, so the server has ended by the time dir_
// removes its log files.
ServerProcess::~ServerProcess() {
    if (pid_ > 0) stop(SIGTERM);
}

std::string ServerProcess::log() const { return readAll(logPath_); }

std::string ServerProcess::output() const { return readAll(outPath_); }

PgCluster& PgCluster::get() {
    // Built on the first call and shared by the whole run; a test that never asks for it pays
    // nothing.
    static PgCluster cluster;
    return cluster;
}

PgCluster::PgCluster() {
    binDir_ = "/usr/lib/postgresql/15/bin/";
    if (access((binDir_ + "initdb").c_str(), X_OK) != 0 || access((binDir_ + "pg_ctl").c_str(), X_OK) != 0) {
        skipReason_ = "PostgreSQL 15 server programs are not installed";
        return;
    }
    char pattern[] = "/tmp/k2048-pg-XXXXXX";
    char* made = mkdtemp(pattern);
    if (!made) {
        skipReason_ = "no temporary directory";
        return;
    }
    dir_ = made;
    chmod(dir_.c_str(), 0755);
    // PostgreSQL refuses to run as root; the postgres account does it then.
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        passwd* pg = getpwnam("postgres");
        if (!pg) {
            skipReason_ = "running as root and there is no postgres account";
            return;
        }
        if (chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
            skipReason_ = "cannot hand the cluster directory to postgres";
            return;
        }
        prefix = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    }
    auto as = [&](std::vector<std::string> args) {
        std::vector<std::string> all = prefix;
        all.insert(all.end(), args.begin(), args.end());
        return all;
    };
    std::string data = dir_ + "/data";
    std::string log = dir_ + "/log";
    if (runQuiet(as({binDir_ + "initdb", "-D", data, "-A", "trust", "-U", "k2048", "--no-sync", "-E", "UTF8",
                     "--locale=C"}),
                 "/tmp/k2048-initdb-" + std::to_string(getpid()) + ".log") != 0) {
        skipReason_ = "initdb failed";
        return;
    }
    port_ = freePort();
    options_ = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) +
               " -c unix_socket_directories=" + dir_ + " -c fsync=off -c max_connections=300";
    if (runQuiet(as({binDir_ + "pg_ctl", "-D", data, "-l", log, "-o", options_, "-w", "-t", "60", "start"}),
                 "/tmp/k2048-pgctl-" + std::to_string(getpid()) + ".log") != 0) {
        skipReason_ = "pg_ctl start failed: " + readAll(log);
        return;
    }
    asUser_ = prefix.empty() ? "" : "postgres";
    baseUrl_ = "postgresql://k2048@127.0.0.1:" + std::to_string(port_) + "/";
    // A run that ends in an uncaught exception skips static destructors; the
    // cluster must not outlive it even then.
    static std::terminate_handler previous = std::set_terminate([] {
        PgCluster::get().stop();
        if (previous) previous();
        std::abort();
    });
}

std::string PgCluster::newDatabase() {
    // The pid and a counter make names such as t4711_1 and t4711_2, distinct within the run.
    std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
    std::vector<std::string> args = {binDir_ + "createdb",  "-h", "127.0.0.1", "-p",
                                     std::to_string(port_), "-U", "k2048",     name};
    // createdb connects over TCP as k2048, so it needs no change of account even when the run is
    // root. A failure gives an empty url.
    if (runQuiet(args, "/tmp/k2048-createdb-" + std::to_string(getpid()) + ".log") != 0) return std::string();
    return baseUrl_ + name;
}

bool PgCluster::pause() {
    if (baseUrl_.empty()) return false;
    std::vector<std::string> args;
    if (!asUser_.empty()) args = {"/usr/sbin/runuser", "-u", asUser_, "--"};
    args.insert(args.end(), {binDir_ + "pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "stop"});
    return runQuiet(args, "/tmp/k2048-pgpause-" + std::to_string(getpid()) + ".log") == 0;
}

bool PgCluster::resume() {
    if (baseUrl_.empty()) return false;
    std::vector<std::string> args;
    if (!asUser_.empty()) args = {"/usr/sbin/runuser", "-u", asUser_, "--"};
    args.insert(args.end(), {binDir_ + "pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-o", options_,
                             "-w", "-t", "60", "start"});
    return runQuiet(args, "/tmp/k2048-pgresume-" + std::to_string(getpid()) + ".log") == 0;
}

namespace {

// The postmaster (first line of postmaster.pid) and its children.
std::vector<pid_t> clusterProcesses(const std::string& dataDir) {
    std::vector<pid_t> pids;
    std::ifstream in(dataDir + "/postmaster.pid");
    long postmaster = 0;
    if (!(in >> postmaster) || postmaster <= 0) return pids;
    pids.push_back(static_cast<pid_t>(postmaster));
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string stat = readAll("/proc/" + std::string(entry->d_name) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        if (fields >> state >> parent && parent == postmaster) pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

}  // namespace

bool PgCluster::freeze() {
    if (baseUrl_.empty()) return false;
    std::vector<pid_t> pids = clusterProcesses(dir_ + "/data");
    if (pids.empty()) return false;
    // The postmaster first, so that it starts no child the loop misses.
    for (pid_t pid : pids) kill(pid, SIGSTOP);
    return true;
}

void PgCluster::thaw() {
    if (baseUrl_.empty()) return;
    for (pid_t pid : clusterProcesses(dir_ + "/data")) kill(pid, SIGCONT);
}

PgCluster::~PgCluster() { stop(); }

void PgCluster::stop() {
    if (baseUrl_.empty() || dir_.empty()) return;
    thaw();            // a test that failed half-way may have left it stopped
    baseUrl_.clear();  // stopped once, whichever way the run ends
    std::vector<std::string> args;
    if (!asUser_.empty()) args = {"/usr/sbin/runuser", "-u", asUser_, "--"};
    args.insert(args.end(), {binDir_ + "pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
    runQuiet(args, "/tmp/k2048-pgstop-" + std::to_string(getpid()) + ".log");
    std::string command = "rm -rf '" + dir_ + "' /tmp/k2048-*-" + std::to_string(getpid()) + ".log*";
    int ignored = std::system(command.c_str());
    (void)ignored;
}

std::multimap<std::string, std::string> formFields(const std::string& html, const std::string& action) {
    std::multimap<std::string, std::string> fields;
    std::string scope = html;
    if (!action.empty()) {
        size_t at = html.find("action=\"" + action + "\"");
        if (at == std::string::npos) return fields;
        // Cutting at the next closing tag keeps the fields of later forms on the page out of the
        // result.
        size_t end = html.find("</form>", at);
        scope = html.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    // Matches only hidden inputs with the attributes in exactly this order and spacing. A change
    // in the page's markup shows up as missing fields, and visible inputs must be added by the
    // caller.
    std::regex input(R"re(<input type="hidden" name="([^"]*)" value="([^"]*)">)re");
    for (std::sregex_iterator it(scope.begin(), scope.end(), input), end; it != end; ++it) {
        auto unescape = [](std::string s) {
            // The ampersand comes last so that text is decoded once: "&amp;lt;" becomes "&lt;" and
            // not "<".
            const std::pair<const char*, const char*> entities[] = {
                {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
            for (const auto& e : entities) {
                // The search goes on after the character just put in, so "&amp;amp;" ends as
                // "&amp;".
                for (size_t p = s.find(e.first); p != std::string::npos; p = s.find(e.first, p + 1)) {
                    s.replace(p, std::strlen(e.first), e.second);
                }
            }
            return s;
        };
        fields.emplace(unescape((*it)[1]), unescape((*it)[2]));
    }
    return fields;
}

// Names come out in sorted order, with equal names in the order they were added. Both sides are
// encoded, so an '&' or '=' inside a value does not split the field.
std::string formEncode(const std::multimap<std::string, std::string>& form) {
    std::string out;
    for (const auto& p : form) {
        if (!out.empty()) out += '&';
        out += server::urlEncode(p.first) + "=" + server::urlEncode(p.second);
    }
    return out;
}

Browser::Browser(int port) : port_(port) {}

httplib::Headers Browser::headers() const {
    httplib::Headers headers;
    std::string all;
    for (const auto& c : cookies_) all += (all.empty() ? "" : "; ") + c.first + "=" + c.second;
    if (!all.empty()) headers.emplace("Cookie", all);
    for (const auto& h : headers_) headers.emplace(h.first, h.second);
    return headers;
}

void Browser::setHeader(const std::string& name, const std::string& value) {
    if (value.empty()) {
        headers_.erase(name);
    } else {
        headers_[name] = value;
    }
}

void Browser::remember(const httplib::Result& res) {
    // A request that got no response leaves the cookies as they were.
    if (!res) return;
    auto range = res->headers.equal_range("Set-Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        // From "sid=abc; Path=/" only "sid=abc" is kept. The split below is at the first '=', so a
        // value may contain more of them.
        std::string pair = it->second.substr(0, it->second.find(';'));
        size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
        // Servers delete a cookie by sending it empty or with Max-Age=0. Other attributes, such as
        // Path or Expires, have no effect here.
        if (value.empty() || it->second.find("Max-Age=0") != std::string::npos) {
            cookies_.erase(name);
        } else {
            cookies_[name] = value;
        }
    }
}

// Each request uses a new client, so cookies_ is the only thing carried from one to the next.
httplib::Result Browser::get(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Get(path.c_str(), headers());
    remember(res);
    return res;
}

httplib::Result Browser::post(const std::string& path, const std::multimap<std::string, std::string>& form) {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Post(path.c_str(), headers(), formEncode(form), "application/x-www-form-urlencoded");
    remember(res);
    return res;
}

httplib::Result Browser::postMultipart(const std::string& path,
                                       const httplib::MultipartFormDataItems& items) {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Post(path.c_str(), headers(), items);
    remember(res);
    return res;
}

std::string Browser::cookie(const std::string& name) const {
    auto it = cookies_.find(name);
    return it == cookies_.end() ? std::string() : it->second;
}

std::string queryValue(const std::string& url, const std::string& name) {
    // A url without '?' has no query and gives an empty string.
    size_t q = url.find('?');
    if (q == std::string::npos) return std::string();
    server::Form form;
    server::parseForm(url.substr(q + 1), form);
    return server::formValue(form, name);
}

int connectFrom(const std::string& source, int port, int seconds) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Pkce makePkce() {
    Pkce p;
    p.verifier = server::randomToken(48);
    // This is the S256 method named in authorizeQuery(): the challenge goes out with the sign-in,
    // and the verifier is shown only at the code exchange, where the server can hash it and
    // compare.
    p.challenge = server::base64Url(server::sha256(p.verifier));
    return p;
}

}  // namespace servertest
