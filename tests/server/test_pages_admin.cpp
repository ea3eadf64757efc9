// The account pages through plain HTTP (friend requests, photo visibility,
// escaping, sign-up rules) and the operator's commands; and the same flow on
// PostgreSQL, served by two processes sharing one database.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ServedFixture.h"
#include "server/Database.h"
#include "server/Picture.h"
#include "server/Service.h"
#include "server/Store.h"
#include "server/Web.h"

namespace servertest {
namespace {

class PagesTest : public ServedTest {
protected:
    // A browser signed in as `name` through the plain sign-in page.
    std::unique_ptr<Browser> signedIn(const std::string& name) {
        auto browser = std::make_unique<Browser>(server_.port());
        auto page = browser->get("/signin");
        auto form = formFields(page ? page->body : "", "/signin");
        form.emplace("name", name);
        form.emplace("password", kPassword);
        auto res = browser->post("/signin", form);
        EXPECT_TRUE(res && res->status == 303) << name;
        return browser;
    }
    // Posts one of the account page's forms, the CSRF field taken from the page.
    std::string act(Browser& browser, const std::string& action,
                    std::multimap<std::string, std::string> form) {
        auto account = browser.get("/account");
        auto fields = formFields(account ? account->body : "", "/account/friends");
        form.emplace("csrf", fields.count("csrf") ? fields.find("csrf")->second : "");
        auto res = browser.post(action, form);
        return res ? res->get_header_value("Location") : std::string();
    }
};

TEST_F(PagesTest, FriendRequestsByNameAreSentAcceptedDeclinedAndRemoved) {
    auto alice = signedIn("alice");
    auto bob = signedIn("bob");
    auto carol = signedIn("carol");
    // Names are matched without regard to case: "BOB" reaches bob, and the next line, spelled
    // "bob", is answered already-sent because it is the same request.
    EXPECT_EQ(act(*alice, "/account/friends", {{"name", "BOB"}}), "/account?msg=sent");
    EXPECT_EQ(act(*alice, "/account/friends", {{"name", "bob"}}), "/account?msg=already-sent");
    EXPECT_EQ(act(*alice, "/account/friends", {{"name", "nobody"}}), "/account?msg=no-user");
    EXPECT_EQ(act(*alice, "/account/friends", {{"name", "alice"}}), "/account?msg=self");
    EXPECT_EQ(act(*carol, "/account/friends", {{"name", "bob"}}), "/account?msg=sent");

    auto page = bob->get("/account");
    ASSERT_TRUE(page);
    // The button ids carry the sender's name, so these two checks show that both pending requests
    // reached bob.
    EXPECT_NE(page->body.find("id=\"accept-alice\""), std::string::npos);
    EXPECT_NE(page->body.find("id=\"decline-carol\""), std::string::npos);
    EXPECT_EQ(act(*bob, "/account/friends/answer", {{"name", "alice"}, {"answer", "accept"}}),
              "/account?msg=now-friends");
    EXPECT_EQ(act(*bob, "/account/friends/answer", {{"name", "carol"}, {"answer", "decline"}}),
              "/account?msg=declined");
    // Declining used the request up, so accepting it afterwards finds nothing to answer.
    EXPECT_EQ(act(*bob, "/account/friends/answer", {{"name", "carol"}, {"answer", "accept"}}),
              "/account?msg=no-request");

    page = alice->get("/account?msg=now-friends");
    EXPECT_NE(page->body.find("id=\"remove-bob\""), std::string::npos);
    EXPECT_NE(page->body.find("You are now friends."), std::string::npos);
    EXPECT_EQ(act(*alice, "/account/friends/remove", {{"name", "bob"}}), "/account?msg=removed");
    // Friendship has no owner: alice removed it, and it has to be gone from bob's page too.
    EXPECT_EQ(bob->get("/account")->body.find("id=\"remove-alice\""), std::string::npos);

    // Without the form token nothing happens.
    auto forged = alice->post("/account/friends", {{"name", "carol"}, {"csrf", "forged"}});
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->get_header_value("Location"), "/account?msg=expired");
    // The redirect alone would not prove that the post was ignored, so carol's page is checked for
    // a request from alice.
    EXPECT_EQ(carol->get("/account")->body.find("accept-alice"), std::string::npos);
    // Message codes only: a link cannot put words on the page.
    EXPECT_EQ(alice->get("/account?msg=%3Cb%3Ehi")->body.find("<b>hi"), std::string::npos);
}

TEST_F(PagesTest, PhotosShowToTheOwnerAndFriendsOnlyWithTheCaptionEscaped) {
    // Alice and bob are made friends and carol is left out, which gives the three viewers compared
    // below: owner, friend and stranger.
    ASSERT_EQ(admin({"friend", "add", "alice", "bob"}).code, 0);
    std::string token = tokenFor("alice", "publish_actions");
    httplib::Client client("127.0.0.1", server_.port());
    // The bytes are kept so that the image served later can be compared with the upload byte for
    // byte.
    std::string png = server::generatedPicture(1, "A", 32, 32);
    auto res =
        client.Post("/graph/me/photos", {{"Authorization", "Bearer " + token}},
                    httplib::MultipartFormDataItems{{"source", png, "a.png", "image/png"},
                                                    {"caption", "<script>x()</script> & more", "", ""}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    rapidjson::Document doc;
    doc.Parse(res->body.c_str());
    std::string id = doc["id"].GetString();

    for (const char* name : {"alice", "bob"}) {
        SCOPED_TRACE(name);
        auto browser = signedIn(name);
        auto page = browser->get("/photos/" + id);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        // This searches the whole page and not just the caption, so a bare script tag added to the
        // page layout would fail here as well.
        EXPECT_EQ(page->body.find("<script>"), std::string::npos);
        EXPECT_NE(page->body.find("&lt;script&gt;x()&lt;/script&gt; &amp; more"), std::string::npos);
        auto image = browser->get("/photos/" + id + "/image");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->body, png);
        EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
    }
    auto carol = signedIn("carol");
    // A signed-in stranger gets 404 and not a refusal, so the answer does not confirm that the
    // photo exists.
    EXPECT_EQ(carol->get("/photos/" + id)->status, 404);
    EXPECT_EQ(carol->get("/photos/" + id + "/image")->status, 404);
    Browser anonymous(server_.port());
    auto redirected = anonymous.get("/photos/" + id);
    ASSERT_TRUE(redirected);
    // Without a session the page redirects, while the image address below answers 404, as it does
    // for a stranger.
    EXPECT_EQ(redirected->status, 303);
    EXPECT_EQ(anonymous.get("/photos/" + id + "/image")->status, 404);
}

TEST_F(PagesTest, SignUpChecksItsFieldsAndReturnsOnlyToOurOwnPaths) {
    Browser browser(server_.port());
    // The return path is given only on this GET. The posts below go to the bare sign-up address,
    // so the path has to survive until the successful one redirects to it.
    auto page = browser.get("/signup?return=%2Fleaderboards%2F" + std::string(kBoard));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    auto base = formFields(page->body, "/signup");
    struct Case {
        const char* name;
        std::string user, email, password, again;
        int status;
    };
    // Each row spoils one thing and keeps the rest valid, so the status can be traced to a single
    // rule. Malformed input gives 400, while "ALICE" is well formed but clashes with the existing
    // alice and gives 409.
    const std::vector<Case> cases = {
        {"short name", "ab", "", "password1", "password1", 400},
        {"blank in name", "a b c", "", "password1", "password1", 400},
        {"markup in name", "<b>x</b>", "", "password1", "password1", 400},
        {"short password", "newbie", "", "short", "short", 400},
        {"passwords differ", "newbie", "", "password1", "password2", 400},
        {"bad email", "newbie", "no-at-sign", "password1", "password1", 400},
        {"taken name", "ALICE", "", "password1", "password1", 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh copy of the page's fields, so the values of one case do
        // not carry over into the next.
        auto form = base;
        form.insert({{"name", c.user}, {"email", c.email}, {"password", c.password}, {"password2", c.again}});
        auto res = browser.post("/signup", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // A rejected name may be shown again in the form, but not as raw markup.
        EXPECT_EQ(res->body.find("<b>x"), std::string::npos);
    }
    auto form = base;
    form.insert({{"name", "newbie"},
                 {"email", "n@example.org"},
                 {"password", "password1"},
                 {"password2", "password1"}});
    // The name "newbie" was used in several refused cases above, so success here also shows that
    // none of them left an account behind.
    auto made = browser.post("/signup", form);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 303);
    EXPECT_EQ(made->get_header_value("Location"), "/leaderboards/" + std::string(kBoard));
    // Signing up also signs the browser in: the account page shows the new name without a visit to
    // the sign-in page.
    EXPECT_NE(browser.get("/account")->body.find("newbie"), std::string::npos);

    // Elsewhere-pointing returns fall back to the account page.
    for (const char* back :
         {"https://evil.example/", "//evil.example/", "/\\evil.example", "javascript:alert(1)"}) {
        SCOPED_TRACE(back);
        // A new browser for each value, so that no session from the previous round is left when
        // the sign-in page is loaded.
        Browser other(server_.port());
        // The value is encoded so that it arrives whole as one query parameter. The four cover an
        // absolute address, one without a scheme, the slash and backslash form that browsers read
        // as two slashes, and a script scheme.
        auto signin = other.get("/signin?return=" + server::urlEncode(back));
        auto f = formFields(signin->body, "/signin");
        f.emplace("name", "alice");
        f.emplace("password", kPassword);
        EXPECT_EQ(other.post("/signin", f)->get_header_value("Location"), "/account");
    }
}

TEST_F(PagesTest, TheLeaderboardPageMarksThePlayersRowAlsoBelowTheTop) {
    {
        // Sixty players ahead of alice, written straight into the database.
        std::unique_ptr<server::Database> db = server::Database::open(db_);
        server::Store store(*db);
        // The LL suffix makes the product 64-bit; it is about 1.8e15, far beyond a 32-bit int.
        int64_t t = 1797811200LL * 1000000;
        // Scores rise with i, so player i ends at rank 60 - i: ahead59 with 1059 is first, ahead10
        // is 50th and ahead9 with 1009 is 51st. Alice's score of 5 puts her at 61. The checks
        // below depend on these numbers, so change them together.
        for (int i = 0; i < 60; ++i) {
            std::optional<int64_t> id = store.addUser("ahead" + std::to_string(i), "x", "", 0);
            ASSERT_TRUE(id);
            store.submitLeaderboardScore(kBoard, *id, 1000 + i, t + i);
        }
        store.submitLeaderboardScore(kBoard, store.userByName("alice")->id, 5, t + 100);
    }
    auto alice = signedIn("alice");
    auto page = alice->get(std::string("/leaderboards/") + kBoard);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<td>ahead59</td>"), std::string::npos);  // the top
    EXPECT_EQ(page->body.find("<td>ahead9</td>"), std::string::npos);   // 51st and below are not listed
    size_t mine = page->body.find("id=\"my-row\"");
    ASSERT_NE(mine, std::string::npos);
    // The search starts at the id of alice's row, so the rank and name are looked for from there
    // on and not in the list above it.
    EXPECT_NE(page->body.find(">61</td><td>alice (you)</td>", mine), std::string::npos);
    EXPECT_NE(page->body.find("aria-current=\"page\">All time"), std::string::npos);

    Browser anonymous(server_.port());
    auto open = anonymous.get(std::string("/leaderboards/") + kBoard + "?span=DAILY");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->status, 200);
    // The board is open to visitors without a session, but there is then no player whose row could
    // be marked.
    EXPECT_EQ(open->body.find("my-row"), std::string::npos);
    EXPECT_NE(open->body.find("aria-current=\"page\">Today"), std::string::npos);
    EXPECT_EQ(anonymous.get("/leaderboards/nosuchboard")->status, 404);
}

// Starts the server with an empty option list in place of the inherited one, which is what the
// sign-up test above runs with.
class ClosedSignupTest : public PagesTest {
protected:
    std::vector<std::string> serverOptions() const override { return {}; }
};

TEST_F(ClosedSignupTest, WithoutOpenSignupThereIsNoSignUp) {
    Browser browser(server_.port());
    EXPECT_EQ(browser.get("/signup")->status, 404);
    Pkce pkce = makePkce();
    // A complete authorization request is needed to get the page on which the sign-up link would
    // otherwise appear.
    auto page = browser.get(authorizeQuery("games", pkce.challenge));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("signup-link"), std::string::npos);
}

class ProxiedPagesTest : public PagesTest {
protected:
    std::vector<std::string> serverOptions() const override {
        return {"--open-signup", "--trust-proxy", "10.0.0.0/8", "127.0.0.1", "::1/128"};
    }
    int signUp(const std::string& name, const std::string& from, std::string* retryAfter = nullptr) {
        Browser browser(server_.port());
        browser.setHeader("X-Forwarded-For", from);
        auto page = browser.get("/signup");
        auto form = formFields(page ? page->body : "", "/signup");
        form.insert({{"name", name}, {"password", "password1"}, {"password2", "password1"}});
        auto res = browser.post("/signup", form);
        if (res && retryAfter) *retryAfter = res->get_header_value("Retry-After");
        return res ? res->status : -1;
    }
};

TEST_F(ProxiedPagesTest, OneAddressMakesOnlyAFewAccountsAnHour) {
    for (int64_t i = 0; i < server::kSignupsPerHour; ++i)
        EXPECT_EQ(signUp("flood" + std::to_string(i), "203.0.113.9"), 303) << i;
    std::string retry;
    EXPECT_EQ(signUp("flood-more", "203.0.113.9", &retry), 429);
    EXPECT_GT(std::atoi(retry.c_str()), 0);
    EXPECT_LE(std::atoi(retry.c_str()), 3600);
    EXPECT_EQ(signUp("elsewhere", "198.51.100.20"), 303);
    // The client is the rightmost hop that is not one of our proxies.
    EXPECT_EQ(signUp("spoofed", "198.51.100.20, 203.0.113.9, 10.1.2.3"), 429);
    EXPECT_EQ(signUp("fresh", "203.0.113.9, 198.51.100.77"), 303);
}

TEST_F(PagesTest, AForwardedForFromAPeerThatIsNoTrustedProxyIsIgnored) {
    auto attempt = [&](const std::string& password, const std::string& from) {
        Browser browser(server_.port());
        browser.setHeader("X-Forwarded-For", from);
        auto page = browser.get("/signin");
        auto form = formFields(page ? page->body : "", "/signin");
        form.insert({{"name", "bob"}, {"password", password}});
        auto res = browser.post("/signin", form);
        return res ? res->status : -1;
    };
    for (int64_t i = 0; i <= server::kNameAtAddressBackoff.freeFailures; ++i)
        EXPECT_EQ(attempt("wrong password", "203.0.113." + std::to_string(i + 1)), 401);
    // Every one of them was this connection's own address.
    EXPECT_EQ(attempt(kPassword, "198.51.100.9"), 429);
}

TEST(AdminCommands, UsersFriendsAndAppsOnTheDatabase) {
    TempDir dir;
    std::string db = "sqlite:" + dir.path() + "admin.db";
    auto run = [&](std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--db", db});
        return runServerCommand(args, input);
    };
    EXPECT_EQ(run({"user", "add", "alice"}, "long enough pass\n").code, 0);
    CommandResult shortPassword = run({"user", "add", "bob"}, "short\n");
    EXPECT_EQ(shortPassword.code, 1);
    EXPECT_NE(shortPassword.err.find("at least 8"), std::string::npos);
    EXPECT_EQ(run({"user", "add", "bob"}, "another pass 1\n").code, 0);
    EXPECT_EQ(run({"user", "add", "Alice"}, "long enough pass\n").code, 1);
    EXPECT_EQ(run({"user", "add", "bad name"}, "long enough pass\n").code, 1);
    EXPECT_EQ(run({"user", "add", "carol", "secret-on-argv"}).code, 2) << "a password on the command line";

    CommandResult list = run({"user", "list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("\talice\t"), std::string::npos);
    EXPECT_NE(list.out.find("\tbob\t"), std::string::npos);

    EXPECT_EQ(run({"friend", "add", "alice", "bob"}).code, 0);
    EXPECT_EQ(run({"friend", "add", "alice", "nobody"}).code, 1);
    EXPECT_EQ(run({"friend", "add", "alice", "alice"}).code, 1);
    EXPECT_EQ(run({"friend", "remove", "alice", "bob"}).code, 0);
    EXPECT_EQ(run({"friend", "remove", "alice", "bob"}).code, 1);

    EXPECT_EQ(run({"app", "add", "123"}).code, 1);  // no leaderboard
    EXPECT_EQ(run({"app", "add", "123", "--leaderboard", "lb1", "--redirect-path", "cb"}).code, 1);
    EXPECT_EQ(run({"app", "add", "123", "--leaderboard", "lb1", "--redirect-path", "/oauth/done"}).code, 0);
    EXPECT_EQ(run({"app", "add", "123", "--leaderboard", "lb2"}).code, 1);
    EXPECT_EQ(run({"app", "add", "456", "--leaderboard", "lb4", "--name", "Kavrel 2048"}).code, 0);
    EXPECT_EQ(run({"app", "set-name", "123", "Kavrel 2048 \xe2\x80\x94 beta"}).code, 0);
    EXPECT_EQ(run({"app", "set-name", "123", "bell\x07"}).code, 1);
    EXPECT_EQ(run({"app", "set-name", "123", "broken \xc3"}).code, 1);
    EXPECT_EQ(run({"app", "set-name", "123", std::string(81, 'x')}).code, 1);
    EXPECT_EQ(run({"app", "set-name", "nothing", "Name"}).code, 1);
    {
        std::unique_ptr<server::Database> raw = server::Database::open(db);
        server::Store store(*raw);
        EXPECT_EQ(store.app("456")->name, "Kavrel 2048");
        EXPECT_EQ(store.app("123")->name, "Kavrel 2048 \xe2\x80\x94 beta");
    }
    EXPECT_EQ(run({"user", "delete", "bob"}).code, 0);
    EXPECT_EQ(run({"user", "list"}).out.find("bob"), std::string::npos);
    EXPECT_EQ(run({"user", "delete", "bob"}).code, 1);
    EXPECT_EQ(run({"frobnicate"}).code, 2);
    EXPECT_EQ(run({"export", "feedback"}).out, "");

    // A database from a newer server is refused, with a message, and left alone.
    {
        std::unique_ptr<server::Database> raw = server::Database::open(db);
        raw->run("INSERT INTO schema_version (version) VALUES (?)", {99});
    }
    CommandResult newer = run({"user", "list"});
    EXPECT_EQ(newer.code, 1);
    EXPECT_NE(newer.err.find("newer than this server"), std::string::npos) << newer.err;
    std::string problem;
    ServerProcess refused;
    EXPECT_FALSE(refused.start(db, {}, problem));
    EXPECT_NE(problem.find("newer"), std::string::npos) << problem;
}

TEST(ServedOverTls, PagesAndTheApiAnswerOverHttpsWithSecureCookies) {
    TempDir dir;
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                          dir.path() + "key.pem' -out '" + dir.path() + "cert.pem' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no openssl program to make a certificate";
    std::string db = "sqlite:" + dir.path() + "tls.db";
    ServerProcess server;
    std::string problem;
    ASSERT_TRUE(server.start(db, {"--tls-cert", dir.path() + "cert.pem", "--tls-key", dir.path() + "key.pem"},
                             problem))
        << problem;
    httplib::SSLClient client("127.0.0.1", server.port());
    client.enable_server_certificate_verification(false);
    auto page = client.Get("/signin");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
    auto me = client.Get("/graph/me");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 401);
    // Browsers are told to come back over HTTPS only, on pages and errors alike.
    for (const auto* res : {&page, &me}) {
        EXPECT_EQ((*res)->get_header_value("Strict-Transport-Security"), "max-age=31536000");
    }
    // Plain HTTP on the TLS port gets nowhere.
    httplib::Client plain("127.0.0.1", server.port());
    auto refused = plain.Get("/signin");
    EXPECT_TRUE(!refused || refused->status != 200);
    EXPECT_TRUE(WIFEXITED(server.stop(SIGTERM)));

    ServerProcess broken;
    EXPECT_FALSE(broken.start(
        db, {"--tls-cert", dir.path() + "missing.pem", "--tls-key", dir.path() + "key.pem"}, problem));
    EXPECT_NE(problem.find("TLS"), std::string::npos) << problem;
}

// The PostgreSQL back end behind the real binary: two processes share one
// database, a sign-in made on one is good on the other.
class PostgresServedTest : public ServedTest {
protected:
    std::vector<std::string> players() const override { return {"alice", "bob"}; }
    std::string dbUrl() override {
        PgCluster& pg = PgCluster::get();
        if (!pg.available()) return std::string();
        return pg.newDatabase();
    }
};

TEST_F(PostgresServedTest, TwoProcessesShareTheSignInThrottleAndTheFormSecret) {
    ServerProcess second;
    std::string problem;
    ASSERT_TRUE(second.start(db_, {}, problem)) << problem;
    auto signIn = [](int port, const std::string& password, Browser* into = nullptr) {
        Browser own(port);
        Browser& browser = into ? *into : own;
        auto page = browser.get("/signin");
        auto form = formFields(page ? page->body : "", "/signin");
        form.insert({{"name", "bob"}, {"password", password}});
        auto res = browser.post("/signin", form);
        return res ? res->status : -1;
    };
    // Failures spread over both processes count as one count.
    for (int64_t i = 0; i <= server::kNameAtAddressBackoff.freeFailures; ++i)
        EXPECT_EQ(signIn(i % 2 ? second.port() : server_.port(), "wrong password"), 401);
    EXPECT_EQ(signIn(second.port(), kPassword), 429);
    EXPECT_EQ(signIn(server_.port(), kPassword), 429);

    // A page of one process, its form posted to the other.
    Browser browser(server_.port());
    ASSERT_EQ(admin({"user", "add", "dora"}, std::string(kPassword) + "\n").code, 0);
    auto page = browser.get("/signin");
    auto form = formFields(page ? page->body : "", "/signin");
    form.insert({{"name", "dora"}, {"password", kPassword}});
    Browser across(second.port());
    across.setCookie("k2048_csrf", browser.cookie("k2048_csrf"));
    auto res = across.post("/signin", form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_TRUE(WIFEXITED(second.stop(SIGTERM)));
}

TEST_F(PostgresServedTest, TwoProcessesShareSessionsCodesTokensAndScores) {
    ServerProcess second;
    std::string problem;
    // The second process gets the same database URL as the fixture's server. The two are separate
    // processes, so what one learns from the other below has to come through the database.
    ASSERT_TRUE(second.start(db_, {}, problem)) << problem;
    ASSERT_EQ(admin({"friend", "add", "alice", "bob"}).code, 0);

    // Authorize on the first process, exchange the code on the second.
    Browser browser(server_.port());
    Pkce pkce = makePkce();
    auto page = browser.get(authorizeQuery("user_friends publish_actions games", pkce.challenge));
    auto form = formFields(page->body, "/oauth/authorize");
    form.insert({{"name", "alice"}, {"password", kPassword}});
    // Authorizing takes two posts: the first signs alice in and is answered with the consent page,
    // and the second sends that page's fields back with the choice to allow.
    auto consent = browser.post("/oauth/authorize", form);
    ASSERT_EQ(consent->status, 200);
    auto allow = formFields(consent->body, "/oauth/authorize");
    allow.emplace("action", "allow");
    std::string code =
        queryValue(browser.post("/oauth/authorize", allow)->get_header_value("Location"), "code");
    httplib::Client other("127.0.0.1", second.port());
    // The verifier belongs to the challenge that was sent to the first process, so the second
    // needs both the code and its challenge from the shared database.
    auto token = other.Post("/oauth/token",
                            formEncode({{"grant_type", "authorization_code"},
                                        {"code", code},
                                        {"redirect_uri", "http://127.0.0.1:41234/callback"},
                                        {"client_id", kAppId},
                                        {"code_verifier", pkce.verifier}}),
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(token);
    ASSERT_EQ(token->status, 200) << token->body;
    rapidjson::Document doc;
    doc.Parse(token->body.c_str());
    // Copied into a string because doc is parsed again below, and a pointer from GetString would
    // not outlive that.
    std::string alice = doc["access_token"].GetString();
    std::string bob = tokenFor("bob", "publish_actions user_friends games");

    httplib::Client first("127.0.0.1", server_.port());
    httplib::Headers aliceAuth = {{"Authorization", "Bearer " + alice}};
    ASSERT_EQ(
        other.Post("/graph/me/scores", aliceAuth, "score=700", "application/x-www-form-urlencoded")->status,
        200);
    ASSERT_EQ(first
                  .Post("/graph/me/scores", {{"Authorization", "Bearer " + bob}}, "score=900",
                        "application/x-www-form-urlencoded")
                  ->status,
              200);
    auto scores = first.Get((std::string("/graph/") + kAppId + "/scores").c_str(), aliceAuth);
    ASSERT_TRUE(scores);
    doc.Parse(scores->body.c_str());
    // Alice posted 700 through the second process and bob 900 through the first. She sees both
    // because they are friends, with the highest score first.
    ASSERT_EQ(doc["data"].Size(), 2u);
    EXPECT_EQ(doc["data"][0]["score"].GetInt(), 900);

    auto submitted =
        other.Post((std::string("/games/v1/leaderboards/") + kBoard + "/scores?score=1200").c_str(),
                   aliceAuth, "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(submitted);
    EXPECT_EQ(submitted->status, 200);
    auto mine = first.Get(
        (std::string("/games/v1/leaderboards/") + kBoard + "/scores/player?timeSpan=ALL_TIME").c_str(),
        aliceAuth);
    ASSERT_TRUE(mine);
    doc.Parse(mine->body.c_str());
    // Alice's 1200 is the only score this test submits to the board, so she ranks first. It was
    // sent to one process and read from the other.
    EXPECT_EQ(doc["entry"]["rank"].GetInt(), 1);

    // Revoked on one, refused by the other.
    ASSERT_EQ(
        first.Post("/oauth/revoke", "token=" + server::urlEncode(alice), "application/x-www-form-urlencoded")
            ->status,
        200);
    // A process that went on trusting tokens remembered in its own memory would still accept this
    // one.
    EXPECT_EQ(other.Get("/graph/me", aliceAuth)->status, 401);
    EXPECT_TRUE(WIFEXITED(second.stop(SIGTERM)));
}

}  // namespace
}  // namespace servertest
