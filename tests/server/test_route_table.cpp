// The route table against docs/ONLINE_API.md: what the server serves is what
// the page says it serves, with the same limits, sign-in and form token.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ServedFixture.h"
#include "server/Http.h"
#include "server/RouteTable.h"
#include "server/Service.h"

namespace {

using namespace server;

std::string readDoc() {
    std::ifstream in(std::string(KAVREL_SOURCE_DIR) + "/docs/ONLINE_API.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" `");
    size_t end = text.find_last_not_of(" `");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

// "16 KiB", "8 MiB + 68 KiB", "—" (none): -1 for anything else.
long long parseLimit(const std::string& text) {
    if (text == "—") return 0;
    static const std::regex size(R"((\d+) (KiB|MiB)(?: \+ (\d+) (KiB|MiB))?)");
    std::smatch m;
    if (!std::regex_match(text, m, size)) return -1;
    auto bytes = [](const std::string& n, const std::string& unit) {
        return std::stoll(n) * (unit == "MiB" ? 1024 * 1024 : 1024);
    };
    long long total = bytes(m[1], m[2]);
    if (m[3].matched) total += bytes(m[3], m[4]);
    return total;
}

struct DocRow {
    long long limit = -1;
    std::string auth;
    std::string csrf;
};

using Key = std::pair<std::string, std::string>;  // method, path as the page writes it

// The rows of the "Every route" table.
std::map<Key, DocRow> documentedIndex(const std::string& doc, std::vector<std::string>& problems) {
    std::map<Key, DocRow> rows;
    size_t start = doc.find("\n## Every route\n");
    if (start == std::string::npos) {
        problems.push_back("no \"## Every route\" section");
        return rows;
    }
    std::istringstream lines(doc.substr(start + 1));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        if (line.compare(0, 2, "##") == 0) break;
        if (line.compare(0, 3, "| `") != 0) continue;
        std::vector<std::string> cells;
        std::stringstream split(line.substr(1));
        std::string cell;
        while (std::getline(split, cell, '|')) cells.push_back(trim(cell));
        if (cells.size() != 5) {
            problems.push_back("a row without five cells: " + line);
            continue;
        }
        Key key{cells[0], cells[1]};
        if (rows.count(key)) problems.push_back("listed twice: " + cells[0] + " " + cells[1]);
        rows[key] = DocRow{parseLimit(cells[2]), cells[3], cells[4]};
    }
    return rows;
}

std::string authCell(Auth auth) { return auth == Auth::None ? "—" : authName(auth); }

TEST(RouteTable, EveryRouteIsDocumentedWithItsLimitSignInAndFormToken) {
    std::vector<std::string> problems;
    std::map<Key, DocRow> documented = documentedIndex(readDoc(), problems);
    ASSERT_FALSE(documented.empty()) << "docs/ONLINE_API.md has no route index";
    std::set<Key> served;
    for (const RouteEntry& route : routeTable()) {
        Key key{route.method, http::routeName(route.pattern)};
        served.insert(key);
        auto found = documented.find(key);
        if (found == documented.end()) {
            problems.push_back("not documented: " + key.first + " " + key.second);
            continue;
        }
        const DocRow& row = found->second;
        if (row.limit != static_cast<long long>(route.bodyLimit))
            problems.push_back(key.first + " " + key.second + ": the page gives a body limit of " +
                               std::to_string(row.limit) + ", the server " + std::to_string(route.bodyLimit));
        if (row.auth != authCell(route.auth))
            problems.push_back(key.first + " " + key.second + ": sign-in \"" + row.auth +
                               "\" on the page, \"" + authCell(route.auth) + "\" in the server");
        if (row.csrf != (route.csrf ? "yes" : "—"))
            problems.push_back(key.first + " " + key.second + ": form token \"" + row.csrf +
                               "\" on the page");
    }
    for (const auto& row : documented) {
        if (!served.count(row.first))
            problems.push_back("documented, not served: " + row.first.first + " " + row.first.second);
    }
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

// Routes named in the text, `GET /graph/{app-id}/scores` and the like, are
// ones the server has: no page describes a route that is gone.
TEST(RouteTable, EveryRouteTheTextNamesIsServed) {
    std::set<Key> served;
    for (const RouteEntry& route : routeTable())
        served.insert({route.method, http::routeName(route.pattern)});
    const std::string doc = readDoc();
    static const std::regex mention(R"(`(GET|POST|PUT|DELETE|PATCH|HEAD) (/[^`?\s]*))");
    static const std::regex placeholder(R"(\{[^}/]*\})");
    int mentions = 0;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), mention); it != std::sregex_iterator();
         ++it) {
        ++mentions;
        std::string method = (*it)[1];
        std::string path = std::regex_replace((*it)[2].str(), placeholder, "{id}");
        EXPECT_TRUE(served.count({method == "HEAD" ? "GET" : method, path})) << it->str();
    }
    EXPECT_GT(mentions, 10)
        << "the text names hardly any route: is the pattern above still how it writes them?";
}

// What install() relies on: a GET never takes a body, a POST always has a
// limit, and no method and pattern come twice (the second would never run).
TEST(RouteTable, EntriesAreConsistent) {
    std::set<Key> seen;
    for (const RouteEntry& route : routeTable()) {
        std::string method = route.method;
        EXPECT_TRUE(method == "GET" || method == "POST") << method << " " << route.pattern;
        EXPECT_EQ(method == "POST", route.bodyLimit > 0) << method << " " << route.pattern;
        EXPECT_TRUE(route.handler != nullptr) << route.pattern;
        EXPECT_TRUE(seen.insert({method, route.pattern}).second)
            << "twice: " << method << " " << route.pattern;
    }
}

// The table's sign-in and form token columns hold for the real server: a
// route marked token refuses a request without one and takes one with it,
// a route marked session sends a stranger away and lets its player in, and
// a route marked form token does nothing for a post that lacks it.
class RouteGuardsTest : public servertest::ServedTest {
protected:
    // A path the pattern matches, with ids that exist where that matters.
    static std::string samplePath(const RouteEntry& route) {
        std::string name = http::routeName(route.pattern);
        std::string id = name.find("/games/") == 0 || name.find("/leaderboards/") == 0 ? servertest::kBoard
                         : name.find("/graph/") == 0 && name.find("/picture") != std::string::npos
                             ? std::string("1")
                             : std::string(servertest::kAppId);
        size_t at;
        while ((at = name.find("{id}")) != std::string::npos) name.replace(at, 4, id);
        if (name.find("/games/") == 0)
            name += std::string(route.method) == "POST" ? "?score=5" : "?timeSpan=ALL_TIME";
        return name;
    }

    httplib::Result send(const RouteEntry& route, const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", server_.port());
        std::string path = samplePath(route);
        if (std::string(route.method) == "GET") return client.Get(path.c_str(), headers);
        return client.Post(path.c_str(), headers, "score=5", "application/x-www-form-urlencoded");
    }

    static bool sentToSignIn(const httplib::Result& res) {
        return res && res->status == 303 && res->get_header_value("Location").rfind("/signin", 0) == 0;
    }

    // A browser signed in as alice, with a page's form token.
    void signIn(servertest::Browser& browser, std::string& csrf) {
        auto page = browser.get("/signin");
        ASSERT_TRUE(page);
        auto form = servertest::formFields(page->body, "/signin");
        form.insert({{"name", "alice"}, {"password", servertest::kPassword}});
        auto res = browser.post("/signin", form);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 303);
        auto account = browser.get("/account");
        ASSERT_TRUE(account);
        ASSERT_EQ(account->status, 200);
        auto fields = servertest::formFields(account->body, "/account/friends");
        ASSERT_EQ(fields.count("csrf"), 1u);
        csrf = fields.find("csrf")->second;
    }
};

TEST_F(RouteGuardsTest, TokenRoutesRefuseARequestWithoutOneAndTakeOneWithIt) {
    std::string token = tokenFor("alice", "public_profile email user_friends publish_actions games");
    ASSERT_FALSE(token.empty());
    int checked = 0;
    for (const RouteEntry& route : routeTable()) {
        if (route.auth != Auth::Token) continue;
        ++checked;
        std::string what = std::string(route.method) + " " + samplePath(route);
        auto without = send(route, {});
        ASSERT_TRUE(without) << what;
        EXPECT_EQ(without->status, 401) << what;
        EXPECT_EQ(without->get_header_value("WWW-Authenticate").rfind("Bearer", 0), 0u) << what;
        auto with = send(route, {{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(with) << what;
        EXPECT_NE(with->status, 401) << what << ": " << with->body;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(RouteGuardsTest, SessionRoutesSendAStrangerAwayAndLetTheirPlayerIn) {
    servertest::Browser player(server_.port());
    std::string csrf;
    ASSERT_NO_FATAL_FAILURE(signIn(player, csrf));
    int checked = 0;
    for (const RouteEntry& route : routeTable()) {
        std::string path = samplePath(route);
        std::string what = std::string(route.method) + " " + path;
        bool get = std::string(route.method) == "GET";
        servertest::Browser stranger(server_.port());
        auto anonymous = get ? stranger.get(path) : stranger.post(path, {{"name", "bob"}});
        ASSERT_TRUE(anonymous) << what;
        if (route.auth != Auth::Session) {
            // Nobody is asked to sign in where the table says no sign-in is
            // needed (sign-out sends everyone to the sign-in page, and is
            // marked for its form token instead).
            if (route.auth == Auth::None && path != "/signout") {
                EXPECT_FALSE(sentToSignIn(anonymous) || anonymous->status == 401) << what;
            }
            continue;
        }
        ++checked;
        EXPECT_TRUE(sentToSignIn(anonymous) || anonymous->status == 404) << what << ": " << anonymous->status;
        auto signedIn = get ? player.get(path) : player.post(path, {{"name", "bob"}, {"csrf", csrf}});
        ASSERT_TRUE(signedIn) << what;
        EXPECT_FALSE(sentToSignIn(signedIn)) << what;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(RouteGuardsTest, FormTokenRoutesDoNothingForAPostWithoutTheToken) {
    servertest::Browser player(server_.port());
    std::string csrf;
    ASSERT_NO_FATAL_FAILURE(signIn(player, csrf));
    servertest::Pkce pkce = servertest::makePkce();
    std::string authorize = authorizeQuery("public_profile", pkce.challenge);
    std::multimap<std::string, std::string> authorizeForm;
    for (const auto& field : {"client_id", "redirect_uri", "response_type", "scope", "state",
                              "code_challenge", "code_challenge_method"})
        authorizeForm.insert({field, servertest::queryValue(authorize, field)});
    int checked = 0;
    for (const RouteEntry& route : routeTable()) {
        if (!route.csrf) continue;
        ++checked;
        std::string path = samplePath(route);
        std::multimap<std::string, std::string> form = {{"name", "bob"},
                                                        {"password", servertest::kPassword},
                                                        {"password2", servertest::kPassword},
                                                        {"answer", "accept"},
                                                        {"csrf", "forged"}};
        if (path == "/oauth/authorize") {
            form = authorizeForm;
            form.insert({{"action", "allow"}, {"csrf", "forged"}});
        }
        auto res = player.post(path, form);
        ASSERT_TRUE(res) << path;
        std::string location = res->get_header_value("Location");
        bool refused = res->status == 403 || location == "/account?msg=expired";
        if (path == "/signout") {
            // Sent on to the sign-in page either way; the session must outlive it.
            auto account = player.get("/account");
            refused = account && account->status == 200;
        }
        EXPECT_TRUE(refused) << path << ": " << res->status << " " << location;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
