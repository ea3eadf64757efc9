// Bytes that are not UTF-8 text, in every place a route reads text from: the
// answer is a refusal (or the route's not-found), never a failure of the
// server, on either back end, and whatever the server sends back is UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>
#include <png.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ServedFixture.h"
#include "server/Database.h"
#include "server/Web.h"

namespace servertest {
namespace {

// Checked by the C library's own converter, not by the server's code.
bool isUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    std::vector<char> out(in.size() * 4 + 4);
    char* inAt = in.data();
    size_t inLeft = in.size();
    char* outAt = out.data();
    size_t outLeft = out.size();
    size_t done = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(cd);
    return done != static_cast<size_t>(-1) && inLeft == 0;
}

// A sound 8 x 8 picture, so that only the caption is wrong.
std::string tinyPng() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 8;
    image.height = 8;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(8 * 8 * 3, 120);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    bytes.resize(size);
    return bytes;
}

const std::vector<std::pair<const char*, std::string>> kNotText = {
    {"a lone continuation byte", "ab\x80"}, {"a byte never in UTF-8", "\xff"},
    {"an overlong slash", "\xc0\xaf"},      {"a surrogate", "\xed\xa0\x80"},
    {"a sequence cut short", "ab\xe2\x82"}, {"past U+10FFFF", "\xf4\x90\x80\x80"},
    {"a NUL", std::string("a\0b", 3)},
};

TEST(TextCheck, ValidTextOfEveryLengthPassesAndWhatIsNotIsMendedToUtf8) {
    const std::vector<std::string> valid = {"",
                                            "plain",
                                            "caf\xc3\xa9",
                                            "\xe2\x82\xac 5",
                                            "\xef\xbf\xbd",
                                            "\xf0\x9f\x8e\xae 2048",
                                            "\xf4\x8f\xbf\xbf",
                                            "\xed\x9f\xbf",
                                            "\xee\x80\x80"};
    for (const std::string& text : valid) {
        EXPECT_TRUE(server::validText(text)) << text;
        EXPECT_EQ(server::validUtf8(text), text);
    }
    for (const auto& notText : kNotText) {
        SCOPED_TRACE(notText.first);
        EXPECT_FALSE(server::validText(notText.second));
        EXPECT_TRUE(isUtf8(server::validUtf8(notText.second)));
        EXPECT_TRUE(isUtf8(server::jsonString(notText.second)));
        EXPECT_TRUE(isUtf8(server::htmlEscape(notText.second)));
    }
}

class TextInputTest : public ServedTest, public ::testing::WithParamInterface<std::string> {
protected:
    std::string dbUrl() override {
        if (GetParam() == "Postgres") {
            PgCluster& pg = PgCluster::get();
            return pg.available() ? pg.newDatabase() : std::string();
        }
        return ServedTest::dbUrl();
    }
};

TEST_P(TextInputTest, EveryRouteRefusesTextThatIsNotUtf8AndAnswersInUtf8) {
    std::string token = tokenFor("alice", "public_profile email user_friends publish_actions games");
    ASSERT_FALSE(token.empty());
    httplib::Client client("127.0.0.1", server_.port());
    httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
    const std::string form = "application/x-www-form-urlencoded";
    const std::string board = std::string("/games/v1/leaderboards/") + kBoard;
    auto authorize = [&](const std::string& clientId, const std::string& state) {
        return "/oauth/authorize?client_id=" + server::urlEncode(clientId) +
               "&redirect_uri=" + server::urlEncode("http://127.0.0.1:41234/callback") +
               "&response_type=code&state=" + server::urlEncode(state) +
               "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256";
    };
    // A browser's form post: the page first, for its CSRF field.
    auto postPage = [&](const std::string& page, const std::string& action,
                        std::multimap<std::string, std::string> fields) {
        Browser browser(server_.port());
        auto shown = browser.get(page);
        auto all = formFields(shown ? shown->body : std::string(), action);
        for (auto& f : fields) {
            all.erase(f.first);
            all.insert(f);
        }
        return browser.post(action, all);
    };

    struct Route {
        const char* name;
        std::function<httplib::Result(const std::string& bad)> send;
        std::set<int> answers;
    };
    const std::vector<Route> routes = {
        {"authorize client_id",
         [&](const std::string& bad) { return client.Get(authorize(bad, "s").c_str()); },
         {400}},
        {"authorize state",
         [&](const std::string& bad) { return client.Get(authorize(kAppId, bad).c_str()); },
         {400}},
        {"token client_id",
         [&](const std::string& bad) {
             return client.Post("/oauth/token",
                                formEncode({{"grant_type", "authorization_code"},
                                            {"code", "c"},
                                            {"client_id", bad},
                                            {"redirect_uri", "http://127.0.0.1:41234/callback"},
                                            {"code_verifier", std::string(43, 'v')}}),
                                form);
         },
         {400}},
        {"revoke token",
         [&](const std::string& bad) {
             return client.Post("/oauth/revoke", formEncode({{"token", bad}}), form);
         },
         {400}},
        {"sign-in name",
         [&](const std::string& bad) {
             return postPage("/signin", "/signin", {{"name", bad}, {"password", kPassword}});
         },
         {400}},
        {"sign-up e-mail",
         [&](const std::string& bad) {
             return postPage("/signup", "/signup",
                             {{"name", "newcomer"},
                              {"email", "x" + bad + "@example.org"},
                              {"password", kPassword},
                              {"password2", kPassword}});
         },
         {400}},
        {"graph scores app id",
         [&](const std::string& bad) {
             return client.Get(("/graph/" + server::urlEncode(bad) + "/scores").c_str(), bearer);
         },
         {400, 404}},
        {"picture user id",
         [&](const std::string& bad) {
             return client.Get(("/graph/" + server::urlEncode(bad) + "/picture").c_str());
         },
         {400, 404}},
        {"posted score",
         [&](const std::string& bad) {
             return client.Post(("/graph/me/scores?score=" + server::urlEncode(bad)).c_str(), bearer, "",
                                form);
         },
         {400}},
        {"photo caption",
         [&](const std::string& bad) {
             httplib::MultipartFormDataItems items = {{"source", tinyPng(), "a.png", "image/png"},
                                                      {"caption", bad, "", ""}};
             return client.Post("/graph/me/photos", bearer, items);
         },
         {400}},
        {"leaderboard id",
         [&](const std::string& bad) {
             return client.Get(
                 ("/games/v1/leaderboards/" + server::urlEncode(bad) + "/scores/public?timeSpan=ALL_TIME")
                     .c_str(),
                 bearer);
         },
         {400, 404}},
        {"submitted leaderboard id",
         [&](const std::string& bad) {
             return client.Post(
                 ("/games/v1/leaderboards/" + server::urlEncode(bad) + "/scores?score=5").c_str(), bearer, "",
                 form);
         },
         {400, 404}},
        {"time span",
         [&](const std::string& bad) {
             return client.Get((board + "/scores/player?timeSpan=" + server::urlEncode(bad)).c_str(), bearer);
         },
         {400}},
        {"leaderboard page",
         [&](const std::string& bad) {
             return client.Get(("/leaderboards/" + server::urlEncode(bad)).c_str());
         },
         {400, 404}},
        {"photo page",
         [&](const std::string& bad) { return client.Get(("/photos/" + server::urlEncode(bad)).c_str()); },
         {400, 404}},
    };
    for (const Route& route : routes) {
        for (const auto& notText : kNotText) {
            SCOPED_TRACE(std::string(route.name) + ", " + notText.first);
            httplib::Result res = route.send(notText.second);
            ASSERT_TRUE(res);
            EXPECT_TRUE(route.answers.count(res->status)) << res->status << " " << res->body.substr(0, 300);
            EXPECT_TRUE(isUtf8(res->body));
            for (const auto& header : res->headers) EXPECT_TRUE(isUtf8(header.second)) << header.first;
        }
    }
    // Text beyond ASCII is text all the same.
    EXPECT_EQ(client.Get(authorize(kAppId, "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xae").c_str())->status, 200);
    auto shared = client.Post(
        "/graph/me/photos", bearer,
        {{"source", tinyPng(), "a.png", "image/png"}, {"caption", "caf\xc3\xa9 \xf0\x9f\x8e\xae", "", ""}});
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->status, 200) << shared->body;
    // Nothing was made of any of it, and the server still serves.
    EXPECT_EQ(admin({"user", "list"}).out.find("newcomer"), std::string::npos);
    EXPECT_EQ(client.Get("/graph/me", bearer)->status, 200);
    EXPECT_EQ(server_.log().find(" 500 "), std::string::npos) << server_.log();
}

INSTANTIATE_TEST_SUITE_P(Backends, TextInputTest, ::testing::Values("Sqlite", "Postgres"),
                         [](const ::testing::TestParamInfo<std::string>& caseInfo) {
                             return caseInfo.param;
                         });

// An address stored before it was checked still goes out as UTF-8.
class StoredTextTest : public ServedTest {};

TEST_F(StoredTextTest, WhatWasStoredBeforeItWasCheckedIsSentAsUtf8) {
    std::string token = tokenFor("alice", "public_profile email");
    ASSERT_FALSE(token.empty());
    {
        std::unique_ptr<server::Database> db = server::Database::open(db_);
        db->run("UPDATE users SET email = ? WHERE name = 'alice'",
                {std::string("al\xff\xc0\xafice@example.org")});
    }
    httplib::Client client("127.0.0.1", server_.port());
    auto me = client.Get("/graph/me", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_TRUE(isUtf8(me->body)) << me->body;
    EXPECT_NE(me->body.find("example.org"), std::string::npos) << me->body;
}

}  // namespace
}  // namespace servertest
