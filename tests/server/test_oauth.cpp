// Sign-in through the browser: the whole flow, one-click consent, the error
// answers of the authorization and token endpoints, replayed codes, wrong
// verifiers, foreign redirects, CSRF, rate limits and revocation.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sodium.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServedFixture.h"
#include "server/Service.h"
#include "server/Web.h"

namespace servertest {
namespace {

// Nothing has to listen on this port: the tests read the Location header and do not follow it.
const std::string kRedirect = "http://127.0.0.1:41234/callback";

class OAuthTest : public ServedTest {
protected:
    std::vector<std::string> players() const override { return {"alice", "bob"}; }
    // The tests' own loopback connection is a proxy: X-Forwarded-For plays
    // the players' addresses.
    std::vector<std::string> serverOptions() const override {
        return {"--open-signup", "--trust-proxy", "127.0.0.1/32"};
    }

    // Signs `browser` in through the authorize page; the consent page.
    httplib::Result signIn(Browser& browser, const std::string& name, const std::string& password,
                           const Pkce& pkce) {
        // The page is fetched first because the sign-in form carries hidden fields that have to be
        // sent back with the name and password.
        auto page = browser.get(authorizeQuery("public_profile games", pkce.challenge));
        // The ASSERT macros need a function returning void, so these helpers use EXPECT and then
        // cope with a missing page themselves.
        EXPECT_TRUE(page && page->status == 200);
        auto form = formFields(page ? page->body : "", "/oauth/authorize");
        form.emplace("name", name);
        form.emplace("password", password);
        // With a right password the answer is the consent page. A wrong one gives 401, and a
        // locked account 429.
        return browser.post("/oauth/authorize", form);
    }

    // A code for `pkce` from a browser that is already signed in.
    std::string code(Browser& browser, const Pkce& pkce, const std::string& redirect = kRedirect) {
        // The browser's session cookie makes the server answer with the consent page at once;
        // without it this would be the sign-in form, and allowing would not give a code.
        auto consent = browser.get(authorizeQuery("public_profile games", pkce.challenge, redirect));
        EXPECT_TRUE(consent && consent->status == 200);
        auto form = formFields(consent ? consent->body : "", "/oauth/authorize");
        form.emplace("action", "allow");
        auto res = browser.post("/oauth/authorize", form);
        EXPECT_TRUE(res && res->status == 303);
        return res ? queryValue(res->get_header_value("Location"), "code") : std::string();
    }

    // Uses a client without cookies: the token endpoint goes by the form alone, not by a browser
    // session.
    httplib::Result exchange(const std::multimap<std::string, std::string>& form) {
        httplib::Client client("127.0.0.1", server_.port());
        return client.Post("/oauth/token", formEncode(form), "application/x-www-form-urlencoded");
    }

    // The form for a code issued to kRedirect; a test that used another redirect must swap
    // redirect_uri. Being a multimap, it keeps both values if a key is added twice, so a field has
    // to be erased before it is replaced.
    static std::multimap<std::string, std::string> tokenForm(const std::string& code, const Pkce& pkce) {
        return {{"grant_type", "authorization_code"},
                {"code", code},
                {"redirect_uri", kRedirect},
                {"client_id", kAppId},
                {"code_verifier", pkce.verifier}};
    }

    // -1 stands for no answer at all, so it cannot be mistaken for an HTTP status.
    int meStatus(const std::string& token) {
        httplib::Client client("127.0.0.1", server_.port());
        auto res = client.Get("/graph/me", {{"Authorization", "Bearer " + token}});
        return res ? res->status : -1;
    }
};

// A missing member, a value that is not a string and a broken body all give the same marker, which
// no expected value equals, so the comparison fails with readable text.
std::string jsonMember(const std::string& body, const char* name) {
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember(name) || !doc[name].IsString())
        return "<none>";
    return doc[name].GetString();
}

TEST_F(OAuthTest, SignInConsentAndLoopbackRedirectGiveATokenForThePlayer) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    auto consent = signIn(browser, "alice", kPassword, pkce);
    ASSERT_TRUE(consent);
    ASSERT_EQ(consent->status, 200) << consent->body;
    // The consent page puts the games scope into words for the player.
    EXPECT_NE(consent->body.find("Submit your scores to the leaderboard"), std::string::npos);
    std::string session;
    // The answer can hold several Set-Cookie headers, so they are searched for the session's. If
    // it is absent, session stays empty and both checks below fail.
    auto cookies = consent->headers.equal_range("Set-Cookie");
    for (auto it = cookies.first; it != cookies.second; ++it) {
        if (it->second.rfind("k2048_session=", 0) == 0) session = it->second;
    }
    // HttpOnly keeps the cookie away from scripts in the page, and SameSite=Lax stops browsers
    // from sending it with a form posted from another site.
    EXPECT_NE(session.find("HttpOnly"), std::string::npos) << session;
    EXPECT_NE(session.find("SameSite=Lax"), std::string::npos) << session;

    auto form = formFields(consent->body, "/oauth/authorize");
    form.emplace("action", "allow");
    auto redirect = browser.post("/oauth/authorize", form);
    ASSERT_TRUE(redirect);
    ASSERT_EQ(redirect->status, 303);
    std::string location = redirect->get_header_value("Location");
    // Including the question mark in the prefix proves that nothing was added to the registered
    // address before the query.
    EXPECT_EQ(location.rfind(kRedirect + "?", 0), 0u) << location;
    // The state must come back unchanged, since the application uses it to match the answer to its
    // own request.
    EXPECT_EQ(queryValue(location, "state"), "st-1");
    std::string code = queryValue(location, "code");
    ASSERT_FALSE(code.empty());
    // The code travels in a URL, which is easily logged along with the request or redirect.
    EXPECT_EQ(server_.log().find(code), std::string::npos) << "the code reached the log";

    auto token = exchange(tokenForm(code, pkce));
    ASSERT_TRUE(token);
    ASSERT_EQ(token->status, 200) << token->body;
    // OAuth asks for this header on token answers, so that no cache keeps the token.
    EXPECT_EQ(token->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(jsonMember(token->body, "token_type"), "Bearer");
    EXPECT_EQ(jsonMember(token->body, "scope"), "public_profile games");
    EXPECT_EQ(jsonMember(token->body, "user_id"), userId("alice"));

    // The token is tried on the graph API, which must name the same player as the token answer
    // did.
    httplib::Client client("127.0.0.1", server_.port());
    auto me =
        client.Get("/graph/me", {{"Authorization", "Bearer " + jsonMember(token->body, "access_token")}});
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(jsonMember(me->body, "name"), "alice");
    EXPECT_EQ(jsonMember(me->body, "id"), userId("alice"));
}

TEST_F(OAuthTest, ASignedInBrowserConsentsInOneStepAndADeniedConsentSaysSo) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    // Only the sign-in matters here; this first consent page is left unanswered.
    ASSERT_EQ(signIn(browser, "alice", kPassword, pkce)->status, 200);

    auto consent = browser.get(authorizeQuery("user_friends", pkce.challenge, kRedirect, "second"));
    ASSERT_TRUE(consent);
    ASSERT_EQ(consent->status, 200);
    // The sign-in page has a password field and the consent page does not, so its absence shows
    // that the session was recognised.
    EXPECT_EQ(consent->body.find("type=\"password\""), std::string::npos) << "asked for the password again";
    auto form = formFields(consent->body, "/oauth/authorize");
    // A refusal is also reported to the application: a redirect with access_denied and the
    // request's own state, but no code.
    form.emplace("action", "deny");
    auto denied = browser.post("/oauth/authorize", form);
    ASSERT_TRUE(denied);
    ASSERT_EQ(denied->status, 303);
    std::string location = denied->get_header_value("Location");
    EXPECT_EQ(queryValue(location, "error"), "access_denied");
    EXPECT_EQ(queryValue(location, "state"), "second");
    EXPECT_TRUE(queryValue(location, "code").empty());
}

TEST_F(OAuthTest, AuthorizeErrorsAreAPageWhenTheRedirectIsUntrustedAndARedirectOtherwise) {
    Pkce pkce = makePkce();
    // A complete, valid query except for the redirect, which is added by the lambda below. Each
    // case then changes a single thing in it.
    const std::string good = "client_id=" + std::string(kAppId) + "&response_type=code&scope=games&state=s9" +
                             "&code_challenge=" + pkce.challenge + "&code_challenge_method=S256";
    // Only the redirect is encoded; the rest is appended as it stands, so a case can add a second
    // copy of a parameter.
    auto with = [&](const std::string& redirect, const std::string& rest) {
        return "/oauth/authorize?redirect_uri=" + server::urlEncode(redirect) + "&" + rest;
    };
    // Changes the first match only. The text looked for must occur in the good query, because
    // std::string::replace throws when given npos as its position.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string q = good;
        size_t at = q.find(from);
        q.replace(at, from.size(), to);
        return q;
    };
    // Any other value of error is the OAuth error code expected in the redirect.
    struct Case {
        const char* name;
        std::string path;
        const char* error;  // "" = sign-in page, "page" = error page without redirect
    };
    // The client and redirect are checked first: until both are known to belong together, the
    // browser must not be sent to the given address, so the error stays on a page. Later errors go
    // to the application. A loopback redirect needs a literal address, the exact path and a port
    // from 1 to 65535, but that port may be any, as 5000 shows.
    const std::vector<Case> cases = {
        {"fine", with(kRedirect, good), ""},
        {"IPv6 loopback", with("http://[::1]:5000/callback", good), ""},
        {"no client", with(kRedirect, replace("client_id=" + std::string(kAppId) + "&", "")), "page"},
        {"unknown client", with(kRedirect, replace(kAppId, "999")), "page"},
        {"no redirect", "/oauth/authorize?" + good, "page"},
        {"https", with("https://127.0.0.1:41234/callback", good), "page"},
        {"localhost", with("http://localhost:41234/callback", good), "page"},
        {"other host", with("http://127.0.0.2:41234/callback", good), "page"},
        {"look-alike host", with("http://127.0.0.1.example.org:80/callback", good), "page"},
        {"no port", with("http://127.0.0.1/callback", good), "page"},
        {"port 0", with("http://127.0.0.1:0/callback", good), "page"},
        {"port too big", with("http://127.0.0.1:65536/callback", good), "page"},
        {"longer path", with("http://127.0.0.1:41234/callback/x", good), "page"},
        {"other path", with("http://127.0.0.1:41234/cb", good), "page"},
        {"query on redirect", with("http://127.0.0.1:41234/callback?x=1", good), "page"},
        {"user info", with("http://evil@127.0.0.1:41234/callback", good), "page"},
        {"two redirects",
         with(kRedirect, good + "&redirect_uri=" + server::urlEncode("http://127.0.0.1:9/callback")), "page"},
        {"token flow", with(kRedirect, replace("response_type=code", "response_type=token")),
         "unsupported_response_type"},
        {"no response type", with(kRedirect, replace("response_type=code&", "")), "invalid_request"},
        {"no challenge", with(kRedirect, replace("&code_challenge=" + pkce.challenge, "")),
         "invalid_request"},
        {"plain method", with(kRedirect, replace("S256", "plain")), "invalid_request"},
        {"no method", with(kRedirect, replace("&code_challenge_method=S256", "")), "invalid_request"},
        {"short challenge", with(kRedirect, replace(pkce.challenge, "abc")), "invalid_request"},
        {"unknown scope", with(kRedirect, replace("scope=games", "scope=games%20admin")), "invalid_scope"},
        {"state twice", with(kRedirect, good + "&state=other"), "invalid_request"},
    };
    // This client has no session cookie, so a valid request ends at the sign-in page.
    httplib::Client client("127.0.0.1", server_.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client.Get(c.path.c_str());
        ASSERT_TRUE(res);
        std::string error = c.error;
        if (error.empty()) {
            EXPECT_EQ(res->status, 200);
            EXPECT_NE(res->body.find("type=\"password\""), std::string::npos);
        } else if (error == "page") {
            EXPECT_EQ(res->status, 400);
            // Without a Location header the browser stays on the server and cannot be passed on to
            // an address that was not accepted.
            EXPECT_FALSE(res->has_header("Location"));
            EXPECT_NE(res->body.find("Sign-in problem"), std::string::npos);
        } else {
            EXPECT_EQ(res->status, 303);
            std::string location = res->get_header_value("Location");
            EXPECT_EQ(location.rfind(kRedirect + "?", 0), 0u) << location;
            EXPECT_EQ(queryValue(location, "error"), error) << location;
            // With two states in the request there is no single value to give back, so that case
            // checks only the error.
            if (std::string(c.name) != "state twice") {
                EXPECT_EQ(queryValue(location, "state"), "s9");
            }
        }
    }
}

TEST_F(OAuthTest, APhoneAppsRedirectIsValidOnlyInThePrivateSchemeForm) {
    struct Case {
        const char* uri;
        bool valid;
    };
    // The accepted form is a lower-case reverse domain name, a colon, one slash and a plain path
    // without empty parts, query, fragment or escapes.
    const Case cases[] = {
        {"com.kavrel.game2048:/oauth2redirect", true},
        {"org.example.app-beta:/auth/done_1", true},
        {"com.example.app://host/path", false},  // an authority
        {"com.example.app:oauth2redirect", false},
        {"com.example.app:/", false},
        {"com.example.app:/a//b", false},
        {"com.example.app:/a/", false},
        {"com.example.app:/a?b=1", false},
        {"com.example.app:/a#b", false},
        {"com.example.app:/a%2Fb", false},
        {"com.example.app:/a b", false},
        {"https://example.com/cb", false},
        {"http://127.0.0.1:41234/callback", false},
        {"myapp:/cb", false},  // not a reverse domain name
        {"javascript:/alert(1)", false},
        {"Com.Example.App:/cb", false},  // the phone matches the scheme exactly
        {"1com.example:/cb", false},
        {".com.example:/cb", false},
        {"com..example:/cb", false},
        {"com.example.:/cb", false},
        {"com.exa_mple:/cb", false},
        {":/cb", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(server::appRedirectValid(c.uri), c.valid) << c.uri;
    // Well formed but 217 characters long, so only its length can be the reason for the refusal.
    EXPECT_FALSE(server::appRedirectValid("com.example.app:/" + std::string(200, 'a')));

    // The command applies the same rule when an application is added, and the next one when its
    // redirect is changed; exit code 1 means refused.
    EXPECT_EQ(
        admin({"app", "add", "phoneapp", "--leaderboard", "phoneboard", "--app-redirect", "myapp:/cb"}).code,
        1);
    EXPECT_EQ(admin({"app", "set-redirect", kAppId, "https://example.com/cb"}).code, 1);
    // The redirect is valid this time; it is the unknown application that makes the command fail.
    EXPECT_EQ(admin({"app", "set-redirect", "nobody", "com.example.app:/cb"}).code, 1);
}

TEST_F(OAuthTest, APhoneAppSignsInThroughItsRegisteredRedirectAndNoOther) {
    const std::string phone = "com.kavrel.game2048:/oauth2redirect";
    Pkce pkce = makePkce();
    // Asks without cookies, so 200 is the sign-in page and 400 the error page for an address that
    // is not accepted.
    auto authorize = [&](const std::string& redirect) {
        httplib::Client client("127.0.0.1", server_.port());
        return client.Get(authorizeQuery("games", pkce.challenge, redirect).c_str());
    };
    // Not registered yet: an address the application may not use.
    EXPECT_EQ(authorize(phone)->status, 400);
    ASSERT_EQ(admin({"app", "set-redirect", kAppId, phone}).code, 0);

    // A registered redirect is compared as a whole. The refused ones each differ slightly: a
    // longer path, an added query, a capital letter, one digit of the scheme, a second slash. The
    // last joins the phone's scheme to the desktop's path.
    const std::pair<const char*, int> redirects[] = {
        {"com.kavrel.game2048:/oauth2redirect", 200},
        {"http://127.0.0.1:41234/callback", 200},  // the desktop's loopback still works
        {"com.kavrel.game2048:/oauth2redirect/x", 400},
        {"com.kavrel.game2048:/oauth2redirectx", 400},
        {"com.kavrel.game2048:/oauth2redirect?x=1", 400},
        {"com.kavrel.game2048:/Oauth2redirect", 400},
        {"com.kavrel.game2049:/oauth2redirect", 400},
        {"com.kavrel.game2048://oauth2redirect", 400},
        {"com.kavrel.game2048:/callback", 400},
    };
    for (const auto& [redirect, status] : redirects)
        EXPECT_EQ(authorize(redirect)->status, status) << redirect;

    // The whole flow: the code comes to the app's scheme and buys a token there only.
    Browser browser(server_.port());
    // The steps of signIn are written out here because that helper asks with the default redirect.
    auto page = browser.get(authorizeQuery("public_profile games", pkce.challenge, phone, "phone-state"));
    ASSERT_TRUE(page && page->status == 200);
    auto form = formFields(page->body, "/oauth/authorize");
    form.emplace("name", "alice");
    form.emplace("password", kPassword);
    auto consent = browser.post("/oauth/authorize", form);
    ASSERT_TRUE(consent && consent->status == 200);
    auto allow = formFields(consent->body, "/oauth/authorize");
    allow.emplace("action", "allow");
    auto back = browser.post("/oauth/authorize", allow);
    ASSERT_TRUE(back && back->status == 303);
    std::string location = back->get_header_value("Location");
    EXPECT_EQ(location.rfind(phone + "?", 0), 0u) << location;
    EXPECT_EQ(queryValue(location, "state"), "phone-state");
    // The code, the client and the verifier are all right, so the redirect is the only thing that
    // can make the exchange fail.
    std::multimap<std::string, std::string> exchangeForm = tokenForm(queryValue(location, "code"), pkce);
    exchangeForm.erase("redirect_uri");
    exchangeForm.emplace("redirect_uri", kRedirect);
    EXPECT_EQ(exchange(exchangeForm)->status, 400);  // the code was given to the phone's redirect

    // A new code is needed, because the failed exchange has used up the first.
    std::string second = code(browser, pkce, phone);
    exchangeForm = tokenForm(second, pkce);
    // Without the erase the form would hold redirect_uri twice, and a repeated parameter is
    // refused.
    exchangeForm.erase("redirect_uri");
    exchangeForm.emplace("redirect_uri", phone);
    auto token = exchange(exchangeForm);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->status, 200) << token->body;
    EXPECT_EQ(meStatus(jsonMember(token->body, "access_token")), 200);

    // A denial goes back to the app as well, and removing the redirect ends it.
    auto deny =
        formFields(browser.get(authorizeQuery("games", pkce.challenge, phone))->body, "/oauth/authorize");
    deny.emplace("action", "deny");
    auto denied = browser.post("/oauth/authorize", deny);
    ASSERT_TRUE(denied && denied->status == 303);
    EXPECT_EQ(queryValue(denied->get_header_value("Location"), "error"), "access_denied");
    EXPECT_EQ(denied->get_header_value("Location").rfind(phone + "?", 0), 0u);
    // An empty redirect removes the registration, and the phone's address is refused again as it
    // was at the start.
    ASSERT_EQ(admin({"app", "set-redirect", kAppId, ""}).code, 0);
    EXPECT_EQ(authorize(phone)->status, 400);
}

TEST_F(OAuthTest, TokenEndpointErrorsAndCodesThatBuyOneTokenOnce) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    ASSERT_EQ(signIn(browser, "alice", kPassword, pkce)->status, 200);
    // The second application must exist so that one case can present a known client that the code
    // was not issued to; an unknown client is answered differently.
    ASSERT_EQ(admin({"app", "add", "otherapp", "--leaderboard", "otherboard"}).code, 0);

    // change edits a form that would otherwise succeed, so each case has one fault and one
    // expected status and error.
    struct Case {
        const char* name;
        std::function<void(std::multimap<std::string, std::string>&)> change;
        int status;
        const char* error;
    };
    // Builds an edit that replaces a field, or only removes it when the value is empty. The
    // captures are copies, because the returned function runs long after this call has ended.
    auto set = [](const char* key, std::string value) {
        return [key, value](std::multimap<std::string, std::string>& f) {
            f.erase(key);
            if (!value.empty()) f.emplace(key, value);
        };
    };
    // A missing or repeated parameter is invalid_request, a code that does not fit the rest of the
    // form is invalid_grant, and an unknown client is the one case with 401.
    const std::vector<Case> cases = {
        {"wrong verifier", set("code_verifier", makePkce().verifier), 400, "invalid_grant"},
        {"short verifier", set("code_verifier", "abc"), 400, "invalid_grant"},
        {"other redirect port", set("redirect_uri", "http://127.0.0.1:41235/callback"), 400, "invalid_grant"},
        {"other client", set("client_id", "otherapp"), 400, "invalid_grant"},
        {"unknown client", set("client_id", "nobody"), 401, "invalid_client"},
        {"no client", set("client_id", ""), 400, "invalid_request"},
        {"no verifier", set("code_verifier", ""), 400, "invalid_request"},
        {"no code", set("code", ""), 400, "invalid_request"},
        {"unknown code", set("code", "not-a-code"), 400, "invalid_grant"},
        {"no grant type", set("grant_type", ""), 400, "invalid_request"},
        {"password grant", set("grant_type", "password"), 400, "unsupported_grant_type"},
        {"verifier twice",
         [](std::multimap<std::string, std::string>& f) { f.emplace("code_verifier", "x"); }, 400,
         "invalid_request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes a new code. With a shared one, the first failure would use it up and
        // later cases could get invalid_grant for the wrong reason.
        std::multimap<std::string, std::string> form = tokenForm(code(browser, pkce), pkce);
        c.change(form);
        auto res = exchange(form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        EXPECT_EQ(jsonMember(res->body, "error"), c.error) << res->body;
    }

    // A code is used up even by a failed attempt: guessing verifiers gets nowhere.
    std::string burnt = code(browser, pkce);
    std::multimap<std::string, std::string> guess = tokenForm(burnt, pkce);
    set("code_verifier", makePkce().verifier)(guess);
    ASSERT_EQ(exchange(guess)->status, 400);
    // This form is right in every field, including the verifier, and is still refused because of
    // the guess before it.
    auto late = exchange(tokenForm(burnt, pkce));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 400);
    EXPECT_EQ(jsonMember(late->body, "error"), "invalid_grant");
}

TEST_F(OAuthTest, AReplayedCodeIsRefusedAndRevokesTheTokenItBought) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    ASSERT_EQ(signIn(browser, "alice", kPassword, pkce)->status, 200);
    std::string c = code(browser, pkce);
    auto first = exchange(tokenForm(c, pkce));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    std::string token = jsonMember(first->body, "access_token");
    // Shows that the token worked before the replay, so the 401 at the end can be put down to the
    // replay.
    EXPECT_EQ(meStatus(token), 200);

    auto replay = exchange(tokenForm(c, pkce));
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->status, 400);
    EXPECT_EQ(jsonMember(replay->body, "error"), "invalid_grant");
    // A code presented twice may have been in two hands, and the server cannot tell which of them
    // got the token, so the token ends as well.
    EXPECT_EQ(meStatus(token), 401);
}

TEST_F(OAuthTest, ACodeExchangedAndReplayedAtOnceNeverLeavesALiveToken) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    ASSERT_EQ(signIn(browser, "alice", kPassword, pkce)->status, 200);
    constexpr int kRounds = 100;
    constexpr size_t kTries = 3;
    int survived = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string c = code(browser, pkce);
        std::vector<std::string> tokens(kTries);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < kTries; ++i) {
            threads.emplace_back([&, i] {
                auto res = exchange(tokenForm(c, pkce));
                if (res && res->status == 200) tokens[i] = jsonMember(res->body, "access_token");
            });
        }
        for (std::thread& t : threads) t.join();
        int issued = 0;
        for (const std::string& token : tokens) {
            if (token.empty()) continue;
            ++issued;
            // The other tries were replays: whoever holds this token may have stolen the code.
            if (meStatus(token) != 401) ++survived;
        }
        EXPECT_EQ(issued, 1) << "round " << round;
    }
    EXPECT_EQ(survived, 0) << "of " << kRounds << " rounds";
}

TEST_F(OAuthTest, APublicClientMayNameItselfWithHttpBasicAsInTheBody) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    ASSERT_EQ(signIn(browser, "alice", kPassword, pkce)->status, 200);
    auto basic = [](const std::string& credentials) {
        std::vector<char> out(sodium_base64_ENCODED_LEN(credentials.size(), sodium_base64_VARIANT_ORIGINAL));
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(credentials.data()),
                          credentials.size(), sodium_base64_VARIANT_ORIGINAL);
        return "Basic " + std::string(out.data());
    };
    struct Case {
        const char* name;
        std::string authorization;
        std::string bodyClient;
        int status;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"id and empty password", basic(std::string(kAppId) + ":"), "", 200, ""},
        {"form-encoded id, same in the body", basic(std::string(kAppId) + ":"), kAppId, 200, ""},
        {"another id in the body", basic(std::string(kAppId) + ":"), "otherapp", 400, "invalid_request"},
        {"unknown id", basic("nobody:"), "", 401, "invalid_client"},
        {"a password we never gave", basic(std::string(kAppId) + ":secret"), "", 401, "invalid_client"},
        {"not base64", "Basic !!!", "", 401, "invalid_client"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = tokenForm(code(browser, pkce), pkce);
        form.erase("client_id");
        if (!c.bodyClient.empty()) form.emplace("client_id", c.bodyClient);
        httplib::Client client("127.0.0.1", server_.port());
        auto res = client.Post("/oauth/token", {{"Authorization", c.authorization}}, formEncode(form),
                               "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        if (c.status == 200) {
            EXPECT_EQ(meStatus(jsonMember(res->body, "access_token")), 200);
        } else {
            EXPECT_EQ(jsonMember(res->body, "error"), c.error);
        }
        if (c.status == 401) {
            EXPECT_EQ(res->get_header_value("WWW-Authenticate").rfind("Basic ", 0), 0u);
        }
    }
}

TEST_F(OAuthTest, EveryUnauthorizedAnswerSaysHowToAuthenticate) {
    Pkce pkce = makePkce();
    Browser browser(server_.port());
    auto page = browser.get(authorizeQuery("games", pkce.challenge));
    auto signInForm = formFields(page ? page->body : "", "/oauth/authorize");
    auto wrongPassword = signInForm;
    wrongPassword.insert({{"name", "alice"}, {"password", "wrong password"}});
    auto tokenForUnknown = tokenForm("some-code", pkce);
    tokenForUnknown.erase("client_id");
    tokenForUnknown.emplace("client_id", "nobody");

    httplib::Client client("127.0.0.1", server_.port());
    const httplib::Headers badToken = {{"Authorization", "Bearer made-up"}};
    struct Case {
        const char* name;
        std::function<httplib::Result()> send;
    };
    const std::vector<Case> cases = {
        {"token: unknown client in the body",
         [&] {
             return client.Post("/oauth/token", formEncode(tokenForUnknown),
                                "application/x-www-form-urlencoded");
         }},
        {"graph: no token", [&] { return client.Get("/graph/me"); }},
        {"graph: unknown token", [&] { return client.Get("/graph/me", badToken); }},
        {"games: unknown token",
         [&] {
             return client.Get(
                 "/games/v1/leaderboards/" + std::string(kBoard) + "/scores/player?timeSpan=DAILY", badToken);
         }},
        {"page: wrong password", [&] { return browser.post("/oauth/authorize", wrongPassword); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = c.send();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << res->body;
        EXPECT_FALSE(res->get_header_value("WWW-Authenticate").empty());
    }
}

TEST_F(OAuthTest, ErrorDescriptionsKeepToTheCharactersOAuthAllows) {
    Pkce pkce = makePkce();
    const std::string scope = "games \"quoted\"\\back\x01\x7f\xc3\xa9t\xe2\x80\xa8";
    httplib::Client client("127.0.0.1", server_.port());
    auto res = client.Get(authorizeQuery(scope, pkce.challenge));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 303);
    std::string location = res->get_header_value("Location");
    EXPECT_EQ(queryValue(location, "error"), "invalid_scope");
    std::string description = queryValue(location, "error_description");
    EXPECT_EQ(description.rfind("unknown scope ", 0), 0u) << description;
    for (unsigned char ch : description) {
        bool allowed = (ch >= 0x20 && ch <= 0x21) || (ch >= 0x23 && ch <= 0x5b) || (ch >= 0x5d && ch <= 0x7e);
        EXPECT_TRUE(allowed) << "byte " << int(ch) << " in " << description;
    }
    EXPECT_NE(description.find("quoted"), std::string::npos) << "the printable part should stay";
}

TEST_F(OAuthTest, TheConsentPageNamesTheGameAndLetsItsFormReachOnlyThisRedirect) {
    ASSERT_EQ(admin({"app", "set-name", kAppId, "Kavrel 2048"}).code, 0);
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    auto consent = signIn(browser, "alice", kPassword, pkce);
    ASSERT_TRUE(consent);
    EXPECT_NE(consent->body.find("<strong>Kavrel 2048</strong> asks"), std::string::npos);
    std::string policy = consent->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("form-action 'self' " + kRedirect + ";"), std::string::npos) << policy;
    // Pages that lead nowhere else keep their forms at home.
    auto account = browser.get("/account");
    ASSERT_TRUE(account);
    EXPECT_NE(account->get_header_value("Content-Security-Policy").find("form-action 'self';"),
              std::string::npos);
    ASSERT_EQ(admin({"app", "set-name", kAppId, ""}).code, 0);
    consent = browser.get(authorizeQuery("games", pkce.challenge));
    ASSERT_TRUE(consent);
    EXPECT_NE(consent->body.find(std::string("<strong>") + kAppId + "</strong> asks"), std::string::npos);
}

TEST_F(OAuthTest, RevokedTokensAndMadeUpTokensAreRefused) {
    std::string token = tokenFor("bob", "public_profile");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(meStatus(token), 200);
    httplib::Client client("127.0.0.1", server_.port());
    auto revoke = client.Post("/oauth/revoke", "token=" + server::urlEncode(token),
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->status, 200);
    EXPECT_EQ(meStatus(token), 401);
    auto unknown = client.Post("/oauth/revoke", "token=nothing", "application/x-www-form-urlencoded");
    ASSERT_TRUE(unknown);
    // Revoking an unknown token also succeeds, as the revocation standard asks: the caller's aim,
    // that the token does not work, is already met. Only a request without a token is an error.
    EXPECT_EQ(unknown->status, 200);
    auto empty = client.Post("/oauth/revoke", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 400);

    EXPECT_EQ(meStatus("made-up"), 401);
    auto bare = client.Get("/graph/me");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 401);
    // A request without credentials must be told which scheme to use, so the header has to begin
    // with Bearer.
    EXPECT_EQ(bare->get_header_value("WWW-Authenticate").rfind("Bearer", 0), 0u);
}

TEST_F(OAuthTest, FormsWithoutTheBrowsersCsrfTokenAreRefused) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    ASSERT_EQ(signIn(browser, "alice", kPassword, pkce)->status, 200);
    auto consent = browser.get(authorizeQuery("games", pkce.challenge));
    ASSERT_TRUE(consent);
    auto form = formFields(consent->body, "/oauth/authorize");
    form.emplace("action", "allow");

    std::vector<std::pair<const char*, std::multimap<std::string, std::string>>> cases;
    auto wrong = form;
    wrong.erase("csrf");
    std::string token = browser.cookie("k2048_csrf");
    ASSERT_FALSE(token.empty());
    token[0] = token[0] == 'A' ? 'B' : 'A';  // one letter off, whatever the first one was
    wrong.emplace("csrf", token);
    cases.emplace_back("wrong token", wrong);
    auto missing = form;
    missing.erase("csrf");
    cases.emplace_back("no token", missing);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto res = browser.post("/oauth/authorize", c.second);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
        EXPECT_FALSE(res->has_header("Location"));
    }
    // Another site's page posting through the player's own browser brings
    // every cookie and could even know the token: the browser says where
    // the post comes from.
    browser.setHeader("Sec-Fetch-Site", "cross-site");
    auto forged = browser.post("/oauth/authorize", form);
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
}

TEST_F(OAuthTest, AFormPostIsTakenOnlyFromOurOwnOriginByTheBrowsersWord) {
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    ASSERT_EQ(signIn(browser, "alice", kPassword, pkce)->status, 200);
    struct Case {
        const char* why;
        std::vector<std::pair<std::string, std::string>> headers;
        bool taken;
    };
    const std::string port = std::to_string(server_.port());
    const std::string ours = "http://127.0.0.1:" + port;
    const std::vector<Case> cases = {
        {"same origin by fetch metadata", {{"Sec-Fetch-Site", "same-origin"}}, true},
        {"our public origin", {{"Origin", ours}}, true},
        {"the host the browser sent it to",
         {{"Origin", "http://localhost:" + port}, {"Host", "localhost:" + port}},
         true},
        {"no header: not a browser", {}, true},
        {"another port of 127.0.0.1, a sibling subdomain", {{"Sec-Fetch-Site", "same-site"}}, false},
        {"another site", {{"Sec-Fetch-Site", "cross-site"}}, false},
        {"typed by the user", {{"Sec-Fetch-Site", "none"}}, false},
        {"fetch metadata wins over Origin", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", ours}}, false},
        {"another origin", {{"Origin", "http://127.0.0.1:1"}}, false},
        {"an opaque origin", {{"Origin", "null"}}, false},
        {"a look-alike", {{"Origin", ours + ".evil.example"}}, false},
        {"another host than the one asked",
         {{"Origin", "http://evil.example"}, {"Host", "127.0.0.1:" + port}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto consent = browser.get(authorizeQuery("games", pkce.challenge));
        ASSERT_TRUE(consent);
        auto form = formFields(consent->body, "/oauth/authorize");
        form.emplace("action", "allow");
        for (const auto& h : c.headers) browser.setHeader(h.first, h.second);
        auto res = browser.post("/oauth/authorize", form);
        for (const auto& h : c.headers) browser.setHeader(h.first, "");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.taken ? 303 : 403);
        EXPECT_EQ(queryValue(res->get_header_value("Location"), "code").empty(), !c.taken);
    }
}

TEST_F(OAuthTest, APlantedFormCookieWithItsOwnValueAsTheTokenIsRefusedEverywhere) {
    // What a page on another port of 127.0.0.1, or on a sibling subdomain,
    // can do: set our k2048_csrf cookie and post a form carrying that value.
    const std::string planted = std::string(43, 'P');
    Pkce pkce = makePkce();
    auto signedIn = [&](Browser& browser) {
        EXPECT_EQ(signIn(browser, "alice", kPassword, pkce)->status, 200);
        browser.setCookie("k2048_csrf", planted);
    };
    auto stillSignedIn = [](Browser& browser) {
        auto account = browser.get("/account");
        return account && account->status == 200;
    };

    {
        SCOPED_TRACE("consent");
        Browser browser(server_.port());
        signedIn(browser);
        auto consent = browser.get(authorizeQuery("games", pkce.challenge));
        auto form = formFields(consent ? consent->body : "", "/oauth/authorize");
        form.erase("csrf");
        form.emplace("csrf", planted);
        form.emplace("action", "allow");
        auto res = browser.post("/oauth/authorize", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
        EXPECT_FALSE(res->has_header("Location"));
    }
    for (const char* where : {"/signin", "/oauth/authorize"}) {
        SCOPED_TRACE(std::string("sign-in on ") + where);
        Browser browser(server_.port());
        auto page = browser.get(std::string(where) == "/signin" ? std::string("/signin")
                                                                : authorizeQuery("games", pkce.challenge));
        auto form = formFields(page ? page->body : "", where);
        form.erase("csrf");
        form.emplace("csrf", planted);
        form.emplace("name", "bob");  // the attacker's own account
        form.emplace("password", kPassword);
        browser.setCookie("k2048_csrf", planted);
        auto res = browser.post(where, form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
        EXPECT_TRUE(browser.cookie("k2048_session").empty()) << "signed the browser in";
    }
    {
        SCOPED_TRACE("friend request");
        Browser browser(server_.port());
        signedIn(browser);
        auto res = browser.post("/account/friends", {{"name", "bob"}, {"csrf", planted}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->get_header_value("Location"), "/account?msg=expired");
        auto account = browser.get("/account");
        ASSERT_TRUE(account);
        EXPECT_EQ(account->body.find("id=\"outgoing\""), std::string::npos) << "the request was sent";
    }
    {
        SCOPED_TRACE("sign-out");
        Browser browser(server_.port());
        signedIn(browser);
        std::string session = browser.cookie("k2048_session");
        browser.post("/signout", {{"csrf", planted}});
        browser.setCookie("k2048_session", session);
        EXPECT_TRUE(stillSignedIn(browser));
        // The page's own sign-out form does sign out.
        auto account = browser.get("/account");
        auto form = formFields(account ? account->body : "", "/signout");
        browser.post("/signout", form);
        browser.setCookie("k2048_session", session);
        EXPECT_FALSE(stillSignedIn(browser));
    }
}

TEST_F(OAuthTest, WrongPasswordsSlowTheirNameFromTheirAddressOnlyAndNeverLockTheOwnerOut) {
    Pkce pkce = makePkce();
    auto attempt = [&](const std::string& name, const std::string& password, const std::string& from) {
        Browser browser(server_.port());
        browser.setHeader("X-Forwarded-For", from);
        return signIn(browser, name, password, pkce);
    };
    const std::string attacker = "203.0.113.7";
    for (int64_t i = 0; i <= server::kNameAtAddressBackoff.freeFailures; ++i) {
        auto res = attempt("bob", "wrong password", attacker);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401);
        EXPECT_NE(res->body.find("do not match"), std::string::npos);
    }
    // The failure after the free ones asks that name from there to wait.
    auto limited = attempt("bob", kPassword, attacker);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->status, 429);
    EXPECT_NE(limited->body.find("Too many failed sign-in attempts. Wait "), std::string::npos);
    int64_t retry = std::atoll(limited->get_header_value("Retry-After").c_str());
    EXPECT_GT(retry, 0);
    EXPECT_LE(retry, int64_t(1) << (server::kNameAtAddressBackoff.freeFailures + 1));

    // The owner, from home, is let in with the right password at once.
    EXPECT_EQ(attempt("bob", kPassword, "198.51.100.9")->status, 200);
    EXPECT_EQ(attempt("bob", kPassword, "2001:db8:1:2::9")->status, 200);
    // Another player behind the attacker's address is not held up by bob's name.
    EXPECT_EQ(attempt("alice", kPassword, attacker)->status, 200);
}

TEST_F(OAuthTest, ManyNamesGuessedFromOneAddressSlowThatAddressOnly) {
    Pkce pkce = makePkce();
    auto attempt = [&](const std::string& name, const std::string& password, const std::string& from) {
        Browser browser(server_.port());
        browser.setHeader("X-Forwarded-For", from);
        auto res = signIn(browser, name, password, pkce);
        return res ? res->status : -1;
    };
    // One subscriber's IPv6 network counts as one address, whatever its last 64 bits.
    for (int64_t i = 0; i < server::kAddressBackoff.freeFailures + 1; ++i) {
        EXPECT_EQ(
            attempt("guess" + std::to_string(i), "wrong password", "2001:db8:7:7::" + std::to_string(i + 1)),
            401);
    }
    EXPECT_EQ(attempt("alice", kPassword, "2001:db8:7:7:ffff::1"), 429);
    EXPECT_EQ(attempt("alice", kPassword, "2001:db8:7:8::1"), 200);
}

TEST_F(OAuthTest, ConcurrentGuessesGetNoMorePasswordChecksThanGuessesOneByOne) {
    Pkce pkce = makePkce();
    constexpr int kGuesses = 40;
    std::vector<std::unique_ptr<Browser>> browsers;
    std::vector<std::multimap<std::string, std::string>> forms;
    for (int i = 0; i < kGuesses; ++i) {
        browsers.push_back(std::make_unique<Browser>(server_.port()));
        browsers.back()->setHeader("X-Forwarded-For", "203.0.113.50");
        auto page = browsers.back()->get(authorizeQuery("games", pkce.challenge));
        auto form = formFields(page ? page->body : "", "/oauth/authorize");
        form.emplace("name", "bob");
        form.emplace("password", i == kGuesses - 1 ? kPassword : "guess " + std::to_string(i));
        forms.push_back(form);
    }
    std::vector<int> statuses(kGuesses, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kGuesses; ++i) {
        threads.emplace_back([&, i] {
            auto res =
                browsers[static_cast<size_t>(i)]->post("/oauth/authorize", forms[static_cast<size_t>(i)]);
            statuses[static_cast<size_t>(i)] = res ? res->status : -1;
        });
    }
    for (std::thread& t : threads) t.join();
    // A burst of connections can overflow the listening socket's queue and
    // be dropped unread; those guesses are sent again, as a guesser would.
    for (int i = 0; i < kGuesses; ++i) {
        if (statuses[static_cast<size_t>(i)] != -1) continue;
        auto res = browsers[static_cast<size_t>(i)]->post("/oauth/authorize", forms[static_cast<size_t>(i)]);
        statuses[static_cast<size_t>(i)] = res ? res->status : -1;
    }
    int checked = 0;
    for (int status : statuses) {
        EXPECT_TRUE(status == 200 || status == 401 || status == 429) << status;
        if (status != 429) ++checked;  // only a 429 is answered without the password checked
    }
    EXPECT_LE(checked, server::kNameAtAddressBackoff.freeFailures + 1);
    EXPECT_GE(checked, 1);
}

TEST_F(OAuthTest, WhatTheVisitorSentIsEscapedOnThePages) {
    Pkce pkce = makePkce();
    Browser browser(server_.port());
    // The quote and bracket at the front would close an attribute and its tag if they were copied
    // into the page as they are.
    std::string evil = "\"><script>alert(1)</script>";
    auto page = browser.get(authorizeQuery("games", pkce.challenge, kRedirect, evil));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
    // Finding the escaped text shows that the state was kept and made harmless, not just dropped.
    EXPECT_NE(page->body.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
    auto form = formFields(page->body, "/oauth/authorize");
    // The same text now goes in as the name, to check the page shown after a failed sign-in too.
    form.emplace("name", evil);
    form.emplace("password", "x");
    auto failed = browser.post("/oauth/authorize", form);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->body.find("<script>"), std::string::npos);
    // DENY keeps the page out of frames, so another site cannot lay its own content over the
    // sign-in form.
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
}

}  // namespace
}  // namespace servertest
