// The server's settings, from the command line and from a configuration file
// of `key = value` lines whose keys are the long options' names. The file is
// read first and the command line applied over it, so an option given on the
// command line always wins.
#pragma once

#include <string>
#include <vector>

#include "server/HttpHost.h"
#include "server/Service.h"

namespace server {

struct ServerConfig {
    ListenOptions listen;
    ServiceOptions service;
    std::string dbUrl;                 // empty: the default SQLite file
    size_t dbConnections = 24;         // PostgreSQL connections this process may hold
    std::string logPath;               // empty: the access log goes to stderr
    bool metricsOn = false;            // --metrics-listen given
    ListenOptions metrics;             // where /metrics is served
    std::vector<std::string> command;  // an administration command, or empty to serve
};

struct ParsedArgs {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Run;
    int exitCode = 0;     // for Error: 2 for a bad configuration file or unknown option, else 1
    std::string problem;  // for Error: one line, without the program's name
    ServerConfig config;
};

// HOST:PORT, with [v6] brackets allowed around the host.
bool parseHostPort(const std::string& text, ListenOptions& out);

// Applies one setting by its long name ("listen", "db", ...); an empty answer
// means it was taken, otherwise it says what the value must be.
std::string applySetting(ServerConfig& config, const std::string& key, const std::string& value);

// Reads a configuration file into `config`; false with one line naming the
// file, the line number and the key.
bool loadConfigFile(const std::string& path, ServerConfig& config, std::string& problem);

ParsedArgs parseArgs(const std::vector<std::string>& args);

}  // namespace server
