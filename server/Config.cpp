#include "server/Config.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace server {
namespace {

struct Setting {
    const char* name;
    bool flag;  // given alone on the command line, true/false in a file
};

const Setting kSettings[] = {
    {"listen", false},
    {"db", false},
    {"public-url", false},
    {"tls-cert", false},
    {"tls-key", false},
    {"open-signup", true},
    {"request-timeout", false},
    {"log", false},
    {"metrics-listen", false},
    {"trust-proxy", false},
    {"header-timeout", false},
    {"idle-timeout", false},
    {"min-body-rate", false},
    {"max-connections", false},
    {"max-connections-per-address", false},
    {"db-connections", false},
};

const Setting* findSetting(const std::string& name) {
    for (const Setting& s : kSettings) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A value may be quoted so that it can start or end with blanks or hold a '#'.
std::string unquoted(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

bool parseWhole(const std::string& text, long long low, long long high, long long& out) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno || *end || value < low || value > high) return false;
    out = value;
    return true;
}

bool parseSwitch(const std::string& text, bool& out) {
    for (const char* yes : {"true", "yes", "on", "1"}) {
        if (text == yes) return out = true, true;
    }
    for (const char* no : {"false", "no", "off", "0"}) {
        if (text == no) return out = false, true;
    }
    return false;
}

}  // namespace

bool parseHostPort(const std::string& text, ListenOptions& out) {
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

std::string applySetting(ServerConfig& config, const std::string& key, const std::string& value) {
    if (key == "listen") {
        if (!parseHostPort(value, config.listen)) return "takes HOST:PORT";
    } else if (key == "metrics-listen") {
        if (!parseHostPort(value, config.metrics)) return "takes HOST:PORT";
        config.metricsOn = true;
    } else if (key == "db") {
        bool known = value.compare(0, 7, "sqlite:") == 0 || value.compare(0, 13, "postgresql://") == 0 ||
                     value.compare(0, 11, "postgres://") == 0;
        if (!known || value == "sqlite:") return "takes sqlite:PATH or postgresql://...";
        config.dbUrl = value;
    } else if (key == "public-url") {
        if (value.compare(0, 7, "http://") != 0 && value.compare(0, 8, "https://") != 0)
            return "takes an http:// or https:// URL";
        config.service.publicUrl = value;
        while (!config.service.publicUrl.empty() && config.service.publicUrl.back() == '/')
            config.service.publicUrl.pop_back();
    } else if (key == "tls-cert" || key == "tls-key") {
        if (value.empty()) return "takes a file";
        (key == "tls-cert" ? config.listen.tlsCert : config.listen.tlsKey) = value;
    } else if (key == "log") {
        if (value.empty()) return "takes a file";
        config.logPath = value;
    } else if (key == "open-signup") {
        if (!parseSwitch(value, config.service.openSignup)) return "takes true or false";
    } else if (key == "trust-proxy") {
        // Blank-separated networks; given again, the list is replaced.
        std::vector<Cidr> networks;
        size_t start = value.find_first_not_of(" \t");
        while (start != std::string::npos) {
            size_t end = value.find_first_of(" \t", start);
            std::string word =
                value.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::optional<Cidr> network = parseCidr(word);
            if (!network) return "takes networks such as 10.0.0.0/8 or fd00::/8, not '" + word + "'";
            networks.push_back(*network);
            start = end == std::string::npos ? end : value.find_first_not_of(" \t", end);
        }
        if (networks.empty()) return "takes one or more networks such as 10.0.0.0/8 or fd00::/8";
        config.service.trustedProxies = networks;
    } else if (key == "request-timeout") {
        char* end = nullptr;
        errno = 0;
        long seconds = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || errno || *end || seconds < 1 || seconds > 3600)
            return "takes whole seconds from 1 to 3600";
        config.listen.requestSeconds = static_cast<int>(seconds);
    } else if (key == "header-timeout" || key == "idle-timeout") {
        long long seconds = 0;
        if (!parseWhole(value, 1, 3600, seconds)) return "takes whole seconds from 1 to 3600";
        (key == "header-timeout" ? config.listen.headerSeconds : config.listen.idleSeconds) =
            static_cast<int>(seconds);
    } else if (key == "min-body-rate") {
        long long rate = 0;
        if (!parseWhole(value, 0, 1LL << 30, rate)) return "takes bytes per second (0: no minimum)";
        config.listen.minBodyRate = static_cast<size_t>(rate);
    } else if (key == "max-connections" || key == "max-connections-per-address") {
        long long count = 0;
        if (!parseWhole(value, 1, 1000000, count)) return "takes a number from 1 to 1000000";
        (key == "max-connections" ? config.listen.maxConnections : config.listen.maxPerAddress) =
            static_cast<size_t>(count);
    } else if (key == "db-connections") {
        long long count = 0;
        if (!parseWhole(value, 1, 10000, count)) return "takes a number from 1 to 10000";
        config.dbConnections = static_cast<size_t>(count);
    } else {
        return "is not a setting";
    }
    return "";
}

bool loadConfigFile(const std::string& path, ServerConfig& config, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = "cannot read the configuration file " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string where = path + ":" + std::to_string(number) + ": ";
        std::string text = trimmed(line);
        if (text.empty() || text[0] == '#') continue;
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            problem = where + "'" + text + "' is not a key = value line";
            return false;
        }
        std::string key = trimmed(text.substr(0, equals));
        std::string value = unquoted(trimmed(text.substr(equals + 1)));
        if (!findSetting(key)) {
            problem = where + "unknown key '" + key + "'";
            return false;
        }
        std::string why = applySetting(config, key, value);
        if (!why.empty()) {
            problem = where + key + " " + why + ", not '" + value + "'";
            return false;
        }
    }
    return true;
}

ParsedArgs parseArgs(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    auto error = [&](int code, const std::string& problem) {
        parsed.outcome = ParsedArgs::Outcome::Error;
        parsed.exitCode = code;
        parsed.problem = problem;
        return parsed;
    };
    std::string configPath;
    std::vector<std::pair<std::string, std::string>> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.outcome = ParsedArgs::Outcome::Help;
            return parsed;
        }
        if (arg == "--version") {
            parsed.outcome = ParsedArgs::Outcome::Version;
            return parsed;
        }
        const Setting* setting = arg.compare(0, 2, "--") == 0 ? findSetting(arg.substr(2)) : nullptr;
        if (arg == "--config" || setting) {
            std::string name = arg.substr(2);
            if (setting && setting->flag) {
                given.emplace_back(name, "true");
                continue;
            }
            if (i + 1 >= args.size() || args[i + 1].empty()) return error(2, arg + " needs a value");
            if (name == "trust-proxy") {
                // --trust-proxy CIDR...: every word up to the next option.
                std::string networks;
                while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
                    networks += (networks.empty() ? "" : " ") + args[++i];
                given.emplace_back(name, networks);
                continue;
            }
            const std::string& value = args[++i];
            if (arg == "--config") {
                configPath = value;
            } else {
                given.emplace_back(name, value);
            }
        } else if (parsed.config.command.empty() && arg.size() > 1 && arg[0] == '-') {
            return error(2, "unknown option '" + arg + "'");
        } else {
            parsed.config.command.push_back(arg);
        }
    }
    if (!configPath.empty()) {
        std::string problem;
        if (!loadConfigFile(configPath, parsed.config, problem)) return error(2, problem);
    }
    for (const auto& [name, value] : given) {
        std::string why = applySetting(parsed.config, name, value);
        if (!why.empty()) return error(2, "--" + name + " " + why);
    }
    const ListenOptions& listen = parsed.config.listen;
    if (listen.tlsCert.empty() != listen.tlsKey.empty())
        return error(2, "--tls-cert and --tls-key go together");
    return parsed;
}

}  // namespace server
