/*
 * Gives each test a database with one application and a few players, and a server running on it.
 * SetUp fills db_ before anything else, because admin() puts it in front of every command, then
 * adds the application and players by command line, and starts the server last. tokenFor() gets an
 * access token over HTTP from that server, carrying form fields from page to page, while userId()
 * reads the admin listing. TearDown stops the server if it still has a pid.
 */
#include "ServedFixture.h"

#include <rapidjson/document.h>
#include <signal.h>

#include "server/Web.h"

namespace servertest {

void ServedTest::SetUp() {
    db_ = dbUrl();
    // The skip returns from SetUp at once, so no server is started, its pid stays -1 and TearDown
    // has nothing to stop.
    if (db_.empty()) GTEST_SKIP() << "no database for this test";
    ASSERT_EQ(admin({"app", "add", kAppId, "--leaderboard", kBoard}).code, 0);
    for (const std::string& name : players()) {
        CommandResult r =
            admin({"user", "add", name, "--email", name + "@example.org"}, std::string(kPassword) + "\n");
        ASSERT_EQ(r.code, 0) << r.err;
    }
    std::string problem;
    ASSERT_TRUE(server_.start(db_, serverOptions(), problem)) << problem;
}

void ServedTest::TearDown() {
    // A test that stopped the server itself leaves the pid at -1, so its exit status is not judged
    // again here.
    if (server_.pid() > 0) {
        int status = server_.stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the server did not stop cleanly:\n"
                                                                   << server_.log();
    }
}

CommandResult ServedTest::admin(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> all = {"--db", db_};
    all.insert(all.end(), args.begin(), args.end());
    return runServerCommand(all, input);
}

std::string ServedTest::authorizeQuery(const std::string& scope, const std::string& challenge,
                                       const std::string& redirect, const std::string& state) {
    return "/oauth/authorize?client_id=" + std::string(kAppId) +
           "&redirect_uri=" + server::urlEncode(redirect) +
           "&response_type=code&scope=" + server::urlEncode(scope) + "&state=" + server::urlEncode(state) +
           "&code_challenge=" + challenge + "&code_challenge_method=S256";
}

std::string ServedTest::tokenFor(const std::string& name, const std::string& scope) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    auto page = browser.get(authorizeQuery(scope, pkce.challenge));
    EXPECT_TRUE(page && page->status == 200);
    if (!page || page->status != 200) return std::string();
    auto form = formFields(page->body, "/oauth/authorize");
    // The form already holds the page's hidden fields, which must go back with the name and
    // password.
    form.emplace("name", name);
    form.emplace("password", kPassword);
    auto consent = browser.post("/oauth/authorize", form);
    EXPECT_TRUE(consent && consent->status == 200) << (consent ? consent->body.substr(0, 400) : "no reply");
    if (!consent || consent->status != 200) return std::string();
    auto allowForm = formFields(consent->body, "/oauth/authorize");
    allowForm.emplace("action", "allow");
    auto redirect = browser.post("/oauth/authorize", allowForm);
    EXPECT_TRUE(redirect && redirect->status == 303);
    if (!redirect || redirect->status != 303) return std::string();
    // The redirect is not followed; the code is read straight from its Location header.
    std::string code = queryValue(redirect->get_header_value("Location"), "code");
    httplib::Client client("127.0.0.1", server_.port());
    // The redirect_uri must equal the default in authorizeQuery(), and the verifier must be the
    // one behind the challenge sent there, or the exchange does not match the sign-in.
    auto token = client.Post("/oauth/token",
                             formEncode({{"grant_type", "authorization_code"},
                                         {"code", code},
                                         {"redirect_uri", "http://127.0.0.1:41234/callback"},
                                         {"client_id", kAppId},
                                         {"code_verifier", pkce.verifier}}),
                             "application/x-www-form-urlencoded");
    EXPECT_TRUE(token && token->status == 200) << (token ? token->body : "no reply");
    if (!token || token->status != 200) return std::string();
    rapidjson::Document doc;
    doc.Parse(token->body.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("access_token")) return std::string();
    return doc["access_token"].GetString();
}

std::string ServedTest::userId(const std::string& name) {
    CommandResult r = admin({"user", "list"});
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end - at);
        size_t tab = line.find('\t');
        size_t tab2 = line.find('\t', tab + 1);
        // A line "7\talice\t..." yields "7" for alice. Without a second tab, tab2 is npos and the
        // length runs to the end of the line.
        if (tab != std::string::npos && line.substr(tab + 1, tab2 - tab - 1) == name)
            return line.substr(0, tab);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    ADD_FAILURE() << "no user " << name;
    return std::string();
}

}  // namespace servertest
