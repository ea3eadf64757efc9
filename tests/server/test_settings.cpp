// The server's settings: configuration file lines, the command line over
// them, and the values each setting takes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ServerHarness.h"
#include "server/Config.h"

namespace {

using namespace server;

class SettingsTest : public ::testing::Test {
protected:
    std::string file(const std::string& text) {
        std::string path = dir_.path() + "server.conf";
        std::ofstream(path) << text;
        return path;
    }
    servertest::TempDir dir_;
};

TEST_F(SettingsTest, AFileSetsEveryOptionByItsLongName) {
    std::string path = file(
        "# the shipped file is all comments like this one\n"
        "\n"
        "listen = [::1]:9000\n"
        "  db=sqlite:/var/lib/k/k.db  \n"
        "public-url = https://games.example.org/\n"
        "tls-cert = /etc/k/cert.pem\n"
        "tls-key = /etc/k/key.pem\n"
        "open-signup = yes\n"
        "request-timeout = 7\n"
        "log = \"/var/log/k/access #1.log\"\n"
        "metrics-listen = 127.0.0.1:9100\n"
        "header-timeout = 3\n"
        "idle-timeout = 2\n"
        "min-body-rate = 0\n"
        "max-connections = 500\n"
        "max-connections-per-address = 20\n"
        "db-connections = 7\n");
    ParsedArgs parsed = parseArgs({"--config", path});
    ASSERT_EQ(parsed.outcome, ParsedArgs::Outcome::Run) << parsed.problem;
    const ServerConfig& c = parsed.config;
    EXPECT_EQ(c.listen.host, "::1");
    EXPECT_EQ(c.listen.port, 9000);
    EXPECT_EQ(c.dbUrl, "sqlite:/var/lib/k/k.db");
    EXPECT_EQ(c.service.publicUrl, "https://games.example.org");
    EXPECT_EQ(c.listen.tlsCert, "/etc/k/cert.pem");
    EXPECT_EQ(c.listen.tlsKey, "/etc/k/key.pem");
    EXPECT_TRUE(c.service.openSignup);
    EXPECT_EQ(c.listen.requestSeconds, 7);
    EXPECT_EQ(c.logPath, "/var/log/k/access #1.log");
    EXPECT_TRUE(c.metricsOn);
    EXPECT_EQ(c.metrics.port, 9100);
    EXPECT_EQ(c.listen.headerSeconds, 3);
    EXPECT_EQ(c.listen.idleSeconds, 2);
    EXPECT_EQ(c.listen.minBodyRate, 0u);
    EXPECT_EQ(c.listen.maxConnections, 500u);
    EXPECT_EQ(c.listen.maxPerAddress, 20u);
    EXPECT_EQ(c.dbConnections, 7u);
    EXPECT_TRUE(c.command.empty());
}

TEST_F(SettingsTest, TheCommandLineWinsOverTheFileWhereverConfigStands) {
    std::string path = file("listen = 0.0.0.0:80\nrequest-timeout = 30\nopen-signup = false\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--config", path, "--listen", "127.0.0.1:0", "--open-signup"},
          std::vector<std::string>{"--listen", "127.0.0.1:0", "--open-signup", "--config", path}}) {
        ParsedArgs parsed = parseArgs(args);
        ASSERT_EQ(parsed.outcome, ParsedArgs::Outcome::Run) << parsed.problem;
        EXPECT_EQ(parsed.config.listen.host, "127.0.0.1");
        EXPECT_EQ(parsed.config.listen.port, 0);
        EXPECT_TRUE(parsed.config.service.openSignup);
        EXPECT_EQ(parsed.config.listen.requestSeconds, 30) << "what the command line leaves, the file sets";
    }
}

TEST_F(SettingsTest, UnknownKeysAndBadValuesAreOneLineNamingTheKeyAndExitTwo) {
    struct Case {
        const char* text;
        const char* names;  // expected in the message
    };
    const Case cases[] = {
        {"listen = 127.0.0.1:0\nlisten-port = 80\n", "server.conf:2: unknown key 'listen-port'"},
        {"config = other.conf\n", "unknown key 'config'"},
        {"--listen = 127.0.0.1:80\n", "unknown key '--listen'"},
        {"listen 127.0.0.1:80\n", "server.conf:1: 'listen 127.0.0.1:80' is not a key = value line"},
        {"listen = localhost\n", "listen takes HOST:PORT, not 'localhost'"},
        {"listen = 127.0.0.1:65536\n", "listen takes HOST:PORT"},
        {"metrics-listen = :9100\n", "metrics-listen takes HOST:PORT"},
        {"request-timeout = 0\n", "request-timeout takes whole seconds"},
        {"request-timeout = 5s\n", "request-timeout takes whole seconds"},
        {"header-timeout = 0\n", "header-timeout takes whole seconds"},
        {"idle-timeout = 3601\n", "idle-timeout takes whole seconds"},
        {"min-body-rate = -1\n", "min-body-rate takes bytes per second"},
        {"max-connections = 0\n", "max-connections takes a number"},
        {"max-connections-per-address = many\n", "max-connections-per-address takes a number"},
        {"db-connections = 0\n", "db-connections takes a number from 1 to 10000"},
        {"open-signup = maybe\n", "open-signup takes true or false, not 'maybe'"},
        {"db = mysql://x\n", "db takes sqlite:PATH or postgresql://..."},
        {"db = sqlite:\n", "db takes sqlite:PATH"},
        {"public-url = games.example.org\n", "public-url takes an http:// or https:// URL"},
        {"log =\n", "log takes a file"},
    };
    for (const Case& c : cases) {
        ParsedArgs parsed = parseArgs({"--config", file(c.text)});
        EXPECT_EQ(parsed.outcome, ParsedArgs::Outcome::Error) << c.text;
        EXPECT_EQ(parsed.exitCode, 2) << c.text;
        EXPECT_NE(parsed.problem.find(c.names), std::string::npos) << c.text << " gave: " << parsed.problem;
        EXPECT_EQ(parsed.problem.find('\n'), std::string::npos) << parsed.problem;
    }
    ParsedArgs missing = parseArgs({"--config", dir_.path() + "absent.conf"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.problem.find("absent.conf"), std::string::npos) << missing.problem;
}

TEST_F(SettingsTest, TrustedProxiesAreSeveralNetworksOnTheCommandLineOrInTheFile) {
    ParsedArgs parsed = parseArgs({"--trust-proxy", "10.0.0.0/8", "fd00::/8", "192.0.2.1", "--open-signup"});
    ASSERT_EQ(parsed.outcome, ParsedArgs::Outcome::Run) << parsed.problem;
    ASSERT_EQ(parsed.config.service.trustedProxies.size(), 3u);
    EXPECT_TRUE(cidrContains(parsed.config.service.trustedProxies[1], "fd12::1"));
    EXPECT_EQ(parsed.config.service.trustedProxies[2].bits, 32);
    EXPECT_TRUE(parsed.config.service.openSignup);
    EXPECT_TRUE(parsed.config.command.empty());

    std::string path = file("trust-proxy = 10.0.0.0/8  ::1/128\n");
    parsed = parseArgs({"--config", path});
    ASSERT_EQ(parsed.outcome, ParsedArgs::Outcome::Run) << parsed.problem;
    EXPECT_EQ(parsed.config.service.trustedProxies.size(), 2u);
    parsed = parseArgs({"--config", path, "--trust-proxy", "172.16.0.0/12"});
    ASSERT_EQ(parsed.config.service.trustedProxies.size(), 1u)
        << "the command line's list replaces the file's";

    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--trust-proxy"},
                                               {"--trust-proxy", "--open-signup"},
                                               {"--trust-proxy", "10.0.0.0/33"},
                                               {"--trust-proxy", "10.0.0.0/8", "proxy.example"}}) {
        EXPECT_EQ(parseArgs(bad).exitCode, 2) << bad.back();
    }
}

TEST_F(SettingsTest, OptionsAfterACommandBelongToItUnlessTheServerKnowsThem) {
    ParsedArgs parsed = parseArgs({"app", "add", "42", "--leaderboard", "lb", "--db", "sqlite:/tmp/x.db"});
    ASSERT_EQ(parsed.outcome, ParsedArgs::Outcome::Run) << parsed.problem;
    EXPECT_EQ(parsed.config.command, (std::vector<std::string>{"app", "add", "42", "--leaderboard", "lb"}));
    EXPECT_EQ(parsed.config.dbUrl, "sqlite:/tmp/x.db");

    EXPECT_EQ(parseArgs({"--frobnicate"}).exitCode, 2);
    EXPECT_EQ(parseArgs({"--listen"}).exitCode, 2);
    EXPECT_EQ(parseArgs({"--tls-cert", "c.pem"}).problem, "--tls-cert and --tls-key go together");
    EXPECT_EQ(parseArgs({"--version"}).outcome, ParsedArgs::Outcome::Version);
}

}  // namespace
