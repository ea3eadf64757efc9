// Runs kavrel2048-server for the tests: admin commands, a served instance on a
// free port, a throwaway PostgreSQL cluster, and a small browser-like client
// that keeps cookies and reads forms.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace servertest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }  // ends with '/'

private:
    std::string path_;
};

struct CommandResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Another program (`args[0]` its path), its standard streams from and to
// files; the pid, or -1.
pid_t spawnProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                   const std::string& err);
// A loopback port nobody listens on right now.
int freeLoopbackPort();
// A connection from `source` (any address of 127.0.0.0/8) to the server at
// `port`; reads and writes give up after `seconds`. -1 when it cannot be made.
int connectFrom(const std::string& source, int port, int seconds = 10);

// The server binary with `args`; `input` is its standard input. A command
// still running after `seconds` (when not 0) is killed and its code is -1.
CommandResult runServerCommand(const std::vector<std::string>& args, const std::string& input = "",
                               int seconds = 0);

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Serves `db` on 127.0.0.1 and a free port; false with the reason.
    bool start(const std::string& db, const std::vector<std::string>& extra, std::string& problem);
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Sends `signal` (none for 0) and waits; the exit status as waitpid gives it.
    int stop(int signal);
    // The process was waited for elsewhere.
    void forget() { pid_ = -1; }
    std::string log() const;     // what it wrote on stderr so far
    std::string output() const;  // and on stdout

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string logPath_;
    std::string outPath_;
    std::unique_ptr<TempDir> dir_;
};

// A PostgreSQL cluster of the test run's own, in a temporary directory, on a
// free port; stopped when the process ends. Empty url when the PostgreSQL
// programs are not installed (skipReason says so).
class PgCluster {
public:
    static PgCluster& get();
    bool available() const { return !baseUrl_.empty(); }
    const std::string& skipReason() const { return skipReason_; }
    // A fresh, empty database in the cluster.
    std::string newDatabase();
    // Takes the cluster away and brings it back on the same port, as an
    // outage or a restart of the database server would.
    bool pause();
    bool resume();
    // Stops every process of the cluster where it stands (SIGSTOP) and lets
    // them go on: a database host that hangs, its connections still open.
    bool freeze();
    void thaw();
    void stop();
    ~PgCluster();

private:
    PgCluster();
    std::string dir_;
    std::string baseUrl_;
    std::string skipReason_;
    std::string binDir_;
    std::string asUser_;
    std::string options_;
    int port_ = 0;
    int databases_ = 0;
};

// Form fields of the first form whose action is `action` (all forms when empty).
std::multimap<std::string, std::string> formFields(const std::string& html, const std::string& action = "");

// A cookie-keeping client of one server, never following redirects.
class Browser {
public:
    explicit Browser(int port);
    httplib::Result get(const std::string& path);
    httplib::Result post(const std::string& path, const std::multimap<std::string, std::string>& form);
    httplib::Result postMultipart(const std::string& path, const httplib::MultipartFormDataItems& items);
    std::string cookie(const std::string& name) const;
    void setCookie(const std::string& name, const std::string& value) { cookies_[name] = value; }
    // A header sent with every later request (as a browser sends Origin); "" drops it.
    void setHeader(const std::string& name, const std::string& value);

private:
    void remember(const httplib::Result& res);
    httplib::Headers headers() const;
    int port_;
    std::map<std::string, std::string> cookies_;
    std::map<std::string, std::string> headers_;
};

std::string formEncode(const std::multimap<std::string, std::string>& form);

// The value of `name` in the query of a URL.
std::string queryValue(const std::string& url, const std::string& name);

struct Pkce {
    std::string verifier;
    std::string challenge;
};
Pkce makePkce();

}  // namespace servertest
