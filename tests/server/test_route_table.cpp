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

}  // namespace
