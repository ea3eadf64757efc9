// The store on both back ends: schema versions, accounts, friends, sign-in
// codes and tokens, scores, leaderboards and their periods, blobs, feedback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ServerHarness.h"
#include "server/Database.h"
#include "server/SqliteDatabase.h"
#include "server/Store.h"

namespace {

using namespace server;

// 2026-12-21 00:00:00 UTC, a Monday.
constexpr int64_t kMonday = 1797811200;
constexpr int64_t kDay = 86400;
constexpr int64_t kMaxScore = 4000000;  // the highest score the service takes

class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "Postgres") {
            servertest::PgCluster& pg = servertest::PgCluster::get();
            // A skip or a fatal failure in SetUp returns at once and gtest then leaves out the
            // test body, so no test runs with db_ and store_ still null.
            if (!pg.available()) GTEST_SKIP() << pg.skipReason();
            url_ = pg.newDatabase();
            ASSERT_FALSE(url_.empty()) << "createdb failed";
        } else {
            // The path is joined without a separator, so it relies on dir_.path() ending in a
            // slash.
            url_ = "sqlite:" + dir_.path() + "store.db";
        }
        db_ = Database::open(url_);
        store_ = std::make_unique<Store>(*db_);
        store_->migrate();
    }

    // Returns the new id. A refused name is recorded as a non-fatal failure and gives 0, so the
    // calling test carries on with an id that was never handed out.
    int64_t user(const std::string& name) {
        std::optional<int64_t> id = store_->addUser(name, "hash-of-" + name, name + "@example.org", kMonday);
        EXPECT_TRUE(id.has_value()) << name;
        return id.value_or(0);
    }

    App app(const std::string& id = "123456789012345", const std::string& board = "CgkIboard") {
        App a{id, board, "/callback", "", ""};
        EXPECT_TRUE(store_->addApp(a, kMonday));
        return a;
    }

    // Members are destroyed in reverse order: the store goes before the database it was built on,
    // and the directory holding the SQLite file goes last. Keep this order when adding fields.
    servertest::TempDir dir_;
    std::string url_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, MigratingTwiceKeepsDataAndANewerSchemaIsRefusedUntouched) {
    int64_t id = user("Alice");
    // SetUp has already migrated once, so this second run finds a current schema and must leave
    // Alice alone.
    store_->migrate();
    EXPECT_EQ(store_->schemaVersion(), Store::kSchemaVersion);
    EXPECT_EQ(store_->userById(id)->name, "Alice");

    // Pretends that a later release has upgraded the database, by recording a version one above
    // the newest this code knows.
    db_->run("INSERT INTO schema_version (version) VALUES (?)", {Store::kSchemaVersion + 1});
    // A second Database on the same URL stands for an older server starting against that upgraded
    // data.
    std::unique_ptr<Database> again = Database::open(url_);
    Store newer(*again);
    EXPECT_THROW(newer.migrate(), SchemaTooNew);
    // The refusal must come before any change: the higher version is still recorded and the
    // account still reads back.
    EXPECT_EQ(newer.schemaVersion(), Store::kSchemaVersion + 1);
    EXPECT_EQ(newer.userById(id)->name, "Alice");
}

TEST_P(StoreTest, NamesAreUniqueWithoutRegardToCaseAndDeletingRemovesWhatTheUserOwned) {
    int64_t alice = user("Alice");
    // Differs from "Alice" only in case, so it is refused with an empty optional and not an
    // exception.
    EXPECT_FALSE(store_->addUser("ALICE", "h", "", kMonday).has_value());
    EXPECT_EQ(store_->userByName("aLiCe")->id, alice);
    int64_t bob = user("bob");
    store_->addFriendship(alice, bob, kMonday);
    App a = app();
    store_->raiseAppScore(a.id, alice, 100, kMonday);
    store_->submitLeaderboardScore(a.leaderboardId, alice, 100, kMonday * 1000000);
    // The length is given explicitly because the literal holds zero bytes; without it the string
    // would stop after four bytes instead of six.
    store_->setPicture(alice, std::string("\x89PNG\0\0", 6), kMonday);

    // Deleting ignores case as well: the account was created as "Alice".
    EXPECT_TRUE(store_->deleteUser("alice"));
    EXPECT_FALSE(store_->userByName("Alice"));
    EXPECT_TRUE(store_->friends(bob).empty());
    // Bob has no score of his own, so any row listed here could only be Alice's.
    EXPECT_TRUE(store_->appScoresOfCircle(a.id, bob).empty());
    EXPECT_TRUE(store_->leaderboardPage(a.leaderboardId, Span::AllTime, 0, 0, 10).empty());
    EXPECT_FALSE(store_->deleteUser("alice"));
}

TEST_P(StoreTest, ConcurrentWritesKeepTheirOwnOutcomesWhenOneOfThemFails) {
    // The same name from every thread: one wins; the refusals take nothing
    // else down with them, the writes around them all land.
    constexpr int kThreads = 16;
    std::vector<std::thread> threads;
    std::atomic<int> duplicatesMade{0};
    // Not vector<bool>: its elements share words, and the threads' writes would race.
    std::vector<char> ownMade(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                if (store_->addUser("same" + std::to_string(round), "h", "", kMonday)) ++duplicatesMade;
            }
            ownMade[t] = store_->addUser("own" + std::to_string(t), "h", "", kMonday).has_value();
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(duplicatesMade.load(), 5);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(ownMade[t]) << t;
        EXPECT_TRUE(store_->userByName("own" + std::to_string(t))) << t;
    }
    EXPECT_EQ(store_->users().size(), static_cast<size_t>(kThreads + 5));
}

TEST_P(StoreTest, FriendRequestsBecomeMutualFriendshipsOnlyWhenAnswered) {
    int64_t a = user("ann"), b = user("ben"), c = user("cat");
    EXPECT_EQ(store_->requestFriend(a, b, kMonday), Store::RequestResult::Sent);
    // Repeating a request is reported as such and adds no second row, as the single incoming entry
    // below confirms.
    EXPECT_EQ(store_->requestFriend(a, b, kMonday), Store::RequestResult::AlreadySent);
    EXPECT_FALSE(store_->areFriends(a, b));
    ASSERT_EQ(store_->friendRequests(b).incoming.size(), 1u);
    EXPECT_EQ(store_->friendRequests(a).outgoing.at(0).name, "ben");

    // The one who answers comes first, the one who asked second. Accepting makes the friendship
    // hold in both directions.
    EXPECT_TRUE(store_->answerRequest(b, a, true, kMonday));
    EXPECT_TRUE(store_->areFriends(a, b));
    EXPECT_TRUE(store_->areFriends(b, a));
    EXPECT_FALSE(store_->answerRequest(b, a, true, kMonday));  // nothing left to answer
    EXPECT_EQ(store_->requestFriend(b, a, kMonday), Store::RequestResult::AlreadyFriends);

    // Asking someone who already asked you is agreement.
    EXPECT_EQ(store_->requestFriend(c, a, kMonday), Store::RequestResult::Sent);
    // The pending request from c is used up by this, so neither side has anything left to answer.
    EXPECT_EQ(store_->requestFriend(a, c, kMonday), Store::RequestResult::BecameFriends);
    EXPECT_TRUE(store_->friendRequests(a).incoming.empty());

    EXPECT_EQ(store_->requestFriend(b, c, kMonday), Store::RequestResult::Sent);
    // Declining also clears the request, but creates no friendship.
    EXPECT_TRUE(store_->answerRequest(c, b, false, kMonday));
    EXPECT_FALSE(store_->areFriends(b, c));
    EXPECT_TRUE(store_->friendRequests(c).incoming.empty());

    // The pair may be given in either order: a asked for this friendship and b ends it.
    EXPECT_TRUE(store_->removeFriendship(b, a));
    EXPECT_FALSE(store_->areFriends(a, b));
    // Nobody can be their own friend.
    EXPECT_FALSE(store_->addFriendship(a, a, kMonday));
}

TEST_P(StoreTest, CodesAreSingleUseExpireAndAReplayRevokesTheirTokens) {
    int64_t u = user("ann");
    App a = app();
    CodeGrant grant{a.id, u, "http://127.0.0.1:5000/callback", "public_profile games", "challenge"};
    // Both codes expire at kMonday + 60. The first is taken one second before that, the second one
    // second after.
    store_->storeCode("code-1", grant, kMonday + 60);
    store_->storeCode("code-2", grant, kMonday + 60);

    CodeGrant taken;
    // Taking a valid code fills in the grant, from which the token is then issued.
    EXPECT_EQ(store_->takeCode("code-1", kMonday + 59, taken), Store::CodeState::Valid);
    EXPECT_EQ(taken.redirectUri, grant.redirectUri);
    EXPECT_EQ(taken.scope, grant.scope);
    // The token is stored with the code it came from; this link is what lets a replay of the code
    // find and revoke it.
    store_->storeToken("token-1", taken, "code-1", kMonday, kMonday + 1000);
    ASSERT_TRUE(store_->token("token-1", kMonday + 1));
    EXPECT_TRUE(store_->token("token-1", kMonday + 1)->hasScope("games"));
    // Scopes are compared as whole words: "game" is only the beginning of the granted "games" and
    // must not match.
    EXPECT_FALSE(store_->token("token-1", kMonday + 1)->hasScope("game"));

    // The same moment as the first take, so the code has not expired and only its earlier use can
    // explain the result.
    EXPECT_EQ(store_->takeCode("code-1", kMonday + 59, taken), Store::CodeState::Replayed);
    // The token would have run until kMonday + 1000, so it is the replay that ended it.
    EXPECT_FALSE(store_->token("token-1", kMonday + 1));
    EXPECT_EQ(store_->takeCode("code-2", kMonday + 61, taken), Store::CodeState::Expired);
    EXPECT_EQ(store_->takeCode("code-3", kMonday, taken), Store::CodeState::Unknown);
}

TEST_P(StoreTest, TokensEndWhenRevokedOrExpired) {
    int64_t u = user("ann");
    App a = app();
    CodeGrant grant{a.id, u, "", "games", ""};
    store_->storeToken("t1", grant, "c1", kMonday, kMonday + 100);
    store_->storeToken("t2", grant, "c2", kMonday, kMonday + 100);
    EXPECT_TRUE(store_->revokeToken("t1"));
    // Revoking reports whether there was a token to end, so the second call returns false.
    EXPECT_FALSE(store_->revokeToken("t1"));
    EXPECT_FALSE(store_->token("t1", kMonday));
    // The expiry moment itself is already too late: a token ending at + 100 works at + 99 and not
    // at + 100. It also shows that revoking t1 left t2 alone.
    EXPECT_TRUE(store_->token("t2", kMonday + 99));
    EXPECT_FALSE(store_->token("t2", kMonday + 100));
}

TEST_P(StoreTest, SessionsEndWhenExpiredOrEnded) {
    int64_t u = user("ann");
    store_->createSession("s1", u, kMonday + 10);
    EXPECT_EQ(store_->sessionUser("s1", kMonday).value_or(0), u);
    EXPECT_FALSE(store_->sessionUser("s1", kMonday + 10));
    store_->createSession("s2", u, kMonday + 10);
    store_->endSession("s2");
    EXPECT_FALSE(store_->sessionUser("s2", kMonday));
}

TEST_P(StoreTest, FailedAttemptsDoubleTheWaitAfterTheFreeOnesUpToTheCapAndForgetAfterTheWindow) {
    const Backoff rule{1000, 2, 20};
    std::vector<ThrottleKey> ann = {{"ann@here", rule, true}};
    // (seconds after the start, the wait the attempt is answered with)
    const std::vector<std::pair<int64_t, int64_t>> steps = {
        {0, 0},    {0, 0},    {0, 0},  // two free failures, the third asks for 2^3 s
        {7, 1},                        // waiting: refused, and not counted
        {8, 0},                        // the fourth: 16 s
        {23, 1},   {24, 0},            // the fifth would be 32 s: held at the cap of 20
        {43, 1},   {44, 0},            // the sixth
        {1064, 0}, {1064, 0},          // a window after the last one: forgotten, free again
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(store_->claimAttempt(ann, kMonday + steps[i].first), steps[i].second);
    }

    // A refused attempt counts against none of its keys.
    std::vector<ThrottleKey> both = {{"ann@here", rule, true}, {"here", rule, false}};
    EXPECT_EQ(store_->claimAttempt(both, kMonday + 1064), 0);  // ann's third: 8 s
    EXPECT_EQ(store_->claimAttempt(both, kMonday + 1065), 7);
    EXPECT_EQ(store_->claimAttempt({{"here", rule, false}}, kMonday + 1065), 0);  // the address's second
    // A success clears the name's failures and takes back only its own from the address.
    store_->attemptSucceeded(both, kMonday + 1066);
    EXPECT_EQ(store_->claimAttempt(both, kMonday + 1066), 0);                     // address: 2 again
    EXPECT_EQ(store_->claimAttempt({{"here", rule, false}}, kMonday + 1066), 0);  // its third: 8 s
    EXPECT_EQ(store_->claimAttempt({{"here", rule, false}}, kMonday + 1066), 8);
}

TEST_P(StoreTest, AQuotaGrantsItsUsesPerWindowAndSaysWhenTheNextOneStarts) {
    EXPECT_EQ(store_->takeQuota("signup-from:a", 100, 2, kMonday), 0);
    EXPECT_EQ(store_->takeQuota("signup-from:a", 100, 2, kMonday + 10), 0);
    EXPECT_EQ(store_->takeQuota("signup-from:a", 100, 2, kMonday + 30), 70);
    EXPECT_EQ(store_->takeQuota("signup-from:b", 100, 2, kMonday + 30), 0);
    EXPECT_EQ(store_->takeQuota("signup-from:a", 100, 2, kMonday + 100), 0);
}

TEST_P(StoreTest, ConcurrentAttemptsAreCountedBeforeAnyIsLetThrough) {
    // Many guesses at one moment, from several connections: no more get
    // through than one after the other would.
    const Backoff rule{86400, 3, 3600};
    std::vector<std::unique_ptr<Database>> connections;
    std::vector<std::unique_ptr<Store>> stores;
    for (int i = 0; i < 8; ++i) {
        connections.push_back(Database::open(url_));
        stores.push_back(std::make_unique<Store>(*connections.back()));
    }
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 40; ++t) {
        threads.emplace_back([&, t] {
            Store& s = *stores[static_cast<size_t>(t) % stores.size()];
            if (s.claimAttempt({{"bob@there", rule, true}, {"there", rule, false}}, kMonday) == 0) ++granted;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(granted.load(), rule.freeFailures + 1);
}

TEST_P(StoreTest, AReplayAtTheSameMomentAsTheExchangeAlwaysRevokesTheTokenItBought) {
    int64_t u = user("ann");
    App a = app();
    CodeGrant grant{a.id, u, "http://127.0.0.1:5000/callback", "games", "challenge"};
    std::vector<std::unique_ptr<Database>> connections;
    std::vector<std::unique_ptr<Store>> stores;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(Database::open(url_));
        stores.push_back(std::make_unique<Store>(*connections.back()));
    }
    auto accept = [](const CodeGrant&) { return std::string(); };
    int replayed = 0;
    for (int round = 0; round < 60; ++round) {
        std::string code = "code-" + std::to_string(round);
        store_->storeCode(code, grant, kMonday + 60);
        std::vector<Store::CodeState> states(stores.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < stores.size(); ++i) {
            threads.emplace_back([&, i] {
                CodeGrant taken;
                std::string refused;
                states[i] = stores[i]->redeemCode(code, kMonday, accept, code + "-token-" + std::to_string(i),
                                                  kMonday + 1000, taken, refused);
            });
        }
        for (std::thread& t : threads) t.join();
        int valid = 0;
        for (size_t i = 0; i < states.size(); ++i) {
            if (states[i] != Store::CodeState::Valid) continue;
            ++valid;
            // Every other exchange of this code was a replay: the token is gone.
            EXPECT_FALSE(store_->token(code + "-token-" + std::to_string(i), kMonday + 1))
                << "round " << round;
        }
        EXPECT_EQ(valid, 1) << "round " << round;
        replayed += static_cast<int>(states.size()) - valid;
    }
    EXPECT_EQ(replayed, 60 * 2);
}

TEST_P(StoreTest, ACodeRefusedForItsClientOrVerifierIsUsedUpWithoutAToken) {
    int64_t u = user("ann");
    App a = app();
    CodeGrant grant{a.id, u, "http://127.0.0.1:5000/callback", "games", "challenge"};
    store_->storeCode("code-1", grant, kMonday + 60);
    CodeGrant taken;
    std::string refused;
    auto refuse = [](const CodeGrant& g) { return g.challenge == "challenge" ? "wrong verifier" : ""; };
    EXPECT_EQ(store_->redeemCode("code-1", kMonday, refuse, "token-1", kMonday + 1000, taken, refused),
              Store::CodeState::Valid);
    EXPECT_EQ(refused, "wrong verifier");
    EXPECT_FALSE(store_->token("token-1", kMonday + 1));
    auto accept = [](const CodeGrant&) { return std::string(); };
    EXPECT_EQ(store_->redeemCode("code-1", kMonday, accept, "token-2", kMonday + 1000, taken, refused),
              Store::CodeState::Replayed);
    EXPECT_FALSE(store_->token("token-2", kMonday + 1));
}

TEST_P(StoreTest, AServerSecretIsMadeOnceAndReadTheSameByEveryProcess) {
    std::string first = store_->serverSecret("form-token", "one");
    std::unique_ptr<Database> other = Database::open(url_);
    Store second(*other);
    EXPECT_EQ(first, "one");
    EXPECT_EQ(second.serverSecret("form-token", "two"), "one");
    EXPECT_EQ(second.serverSecret("another", "three"), "three");
}

TEST_P(StoreTest, AppScoresKeepTheHigherAndListThePlayerAndFriendsOnly) {
    int64_t me = user("me1"), pal = user("pal"), stranger = user("stranger"), quiet = user("quiet");
    App a = app();
    App other = app("999", "otherboard");
    store_->addFriendship(me, pal, kMonday);
    store_->addFriendship(me, quiet, kMonday);
    store_->raiseAppScore(a.id, me, 500, 1);
    store_->raiseAppScore(a.id, me, 300, 2);  // lower: ignored
    store_->raiseAppScore(a.id, pal, 900, 3);
    store_->raiseAppScore(a.id, stranger, 5000, 4);
    // Quiet is a friend but has played only the other application, so must not show up in the list
    // for this one.
    store_->raiseAppScore(other.id, quiet, 7000, 5);

    // The circle is the player and their friends, best score first. The stranger's 5000 would lead
    // the list if the friendship filter failed.
    std::vector<ScoreEntry> circle = store_->appScoresOfCircle(a.id, me);
    ASSERT_EQ(circle.size(), 2u);
    EXPECT_EQ(circle[0].user.name, "pal");
    EXPECT_EQ(circle[0].score, 900);
    EXPECT_EQ(circle[1].user.name, "me1");
    EXPECT_EQ(circle[1].score, 500);
    // The friend sees the same two, the stranger only themselves.
    EXPECT_EQ(store_->appScoresOfCircle(a.id, pal).size(), 2u);
    EXPECT_EQ(store_->appScoresOfCircle(a.id, stranger).size(), 1u);
}

// Ranks count the players with a strictly higher score. For 900, 500, 500, 300, 100 that gives 1,
// 2, 2, 4, 5: the tie shares rank 2 and rank 3 is left out.
TEST_P(StoreTest, EqualScoresRankEqualAndTheEarlierComesFirst) {
    App a = app();
    const std::string lb = a.leaderboardId;
    int64_t t = kMonday * 1000000;
    int64_t p1 = user("p1"), p2 = user("p2"), p3 = user("p3"), p4 = user("p4"), p5 = user("p5");
    store_->submitLeaderboardScore(lb, p4, 300, t + 1);
    store_->submitLeaderboardScore(lb, p3, 500, t + 2);  // second 500, later
    store_->submitLeaderboardScore(lb, p1, 900, t + 3);
    // Arrives after p3's 500 but carries the earlier time, so the order within a tie must come
    // from the time passed in and not from the order of insertion.
    store_->submitLeaderboardScore(lb, p2, 500, t + 1);  // first 500, earlier
    store_->submitLeaderboardScore(lb, p5, 100, t + 4);

    std::vector<RankedEntry> all = store_->leaderboardPage(lb, Span::AllTime, 0, 0, 10);
    ASSERT_EQ(all.size(), 5u);
    const std::pair<int64_t, int64_t> expected[] = {{1, p1}, {2, p2}, {2, p3}, {4, p4}, {5, p5}};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rank, expected[i].first) << i;
        EXPECT_EQ(all[i].userId, expected[i].second) << i;
    }
    // A page that starts inside a tie still ranks it from the whole board.
    std::vector<RankedEntry> page = store_->leaderboardPage(lb, Span::AllTime, 0, 2, 2);
    // Offset 2 skips p1 and p2, so the page holds p3 and p4. Ranks numbered from the page's own
    // rows would lose p3's tie with p2.
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].rank, 2);
    EXPECT_EQ(page[0].userId, p3);
    EXPECT_EQ(page[1].rank, 4);

    EXPECT_EQ(store_->playerEntry(lb, Span::AllTime, 0, p3)->rank, 2);
    EXPECT_EQ(store_->playerEntry(lb, Span::AllTime, 0, p4)->rank, 4);
    // A player without any score has no entry, rather than an entry with score 0.
    EXPECT_FALSE(store_->playerEntry(lb, Span::Daily, periodOf(Span::Daily, kMonday), user("p6")));
}

TEST_P(StoreTest, RanksHoldAcrossScoreBucketsAsScoresRiseAndPlayersLeave) {
    App a = app();
    const std::string lb = a.leaderboardId;
    // The values sit on either side of 1000 and 2000, with a tie at 1000, a zero and two far
    // larger scores, so an error at an edge would shift somebody's rank.
    std::map<std::string, int64_t> scores = {{"b0", 0},    {"b1", 999},  {"b2", 1000},  {"b3", 1000},
                                             {"b4", 1999}, {"b5", 2000}, {"b6", 25000}, {"b7", 4000000}};
    std::map<std::string, int64_t> ids;
    int64_t t = kMonday * 1000000;
    for (const auto& s : scores) {
        ids[s.first] = user(s.first);
        store_->submitLeaderboardScore(lb, ids[s.first], s.second, ++t);
    }
    // Works out each rank afresh from the scores map and compares it with the store, so the map
    // has to be kept in step with every change below. At first b2 with 1000 has four players above
    // it (b4, b5, b6, b7) and ranks 5, as does b3.
    auto expectRanks = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& s : scores) {
            int64_t higher = 0;
            for (const auto& o : scores) higher += o.second > s.second;
            std::optional<RankedEntry> e = store_->playerEntry(lb, Span::AllTime, 0, ids[s.first]);
            // A fatal assertion in a lambda leaves only the lambda; the test itself goes on to the
            // next step.
            ASSERT_TRUE(e) << s.first;
            EXPECT_EQ(e->rank, higher + 1) << s.first << " with " << s.second;
        }
        // The page and the single-player lookup must agree. At least six players have to remain
        // for offset 3 to yield three rows.
        std::vector<RankedEntry> page = store_->leaderboardPage(lb, Span::AllTime, 0, 3, 3);
        ASSERT_EQ(page.size(), 3u);
        for (const RankedEntry& e : page)
            EXPECT_EQ(e.rank, store_->playerEntry(lb, Span::AllTime, 0, e.userId)->rank);
    };
    expectRanks("as submitted");
    store_->submitLeaderboardScore(lb, ids["b1"], 30000, ++t);  // moves up two buckets
    scores["b1"] = 30000;
    // The map keeps 1999 for b4, because a lower submission must not replace the best.
    store_->submitLeaderboardScore(lb, ids["b4"], 1500, ++t);  // lower: nothing moves
    expectRanks("after a rise");
    ASSERT_TRUE(store_->deleteUser("b6"));
    scores.erase("b6");
    ASSERT_TRUE(store_->deleteUser("b2"));
    scores.erase("b2");
    // Six of the eight players are left, just enough for the page check. Those below b6 and b2
    // must move up, as b5 does from rank 4 to 3.
    expectRanks("after two players left");
}

// Every player's rank and every page's ranks against a count of the scores
// themselves.
void expectRanksOf(Store& store, const std::string& lb, const std::map<int64_t, int64_t>& scoreOf,
                   const char* when) {
    SCOPED_TRACE(when);
    for (const auto& [id, score] : scoreOf) {
        int64_t higher = 0;
        for (const auto& other : scoreOf) higher += other.second > score;
        std::optional<RankedEntry> e = store.playerEntry(lb, Span::AllTime, 0, id);
        ASSERT_TRUE(e) << id;
        EXPECT_EQ(e->score, score) << id;
        EXPECT_EQ(e->rank, higher + 1) << "player " << id << " with " << score;
    }
    for (int64_t offset = 0; offset < static_cast<int64_t>(scoreOf.size()); offset += 3) {
        for (const RankedEntry& e : store.leaderboardPage(lb, Span::AllTime, 0, offset, 3)) {
            int64_t higher = 0;
            for (const auto& other : scoreOf) higher += other.second > e.score;
            EXPECT_EQ(e.rank, higher + 1) << "page at " << offset << ", player " << e.userId;
        }
    }
}

TEST_P(StoreTest, RanksHoldAtTheEdgesOfEveryBucketLevel) {
    App a = app();
    const std::string lb = a.leaderboardId;
    // Scores on both sides of a bucket edge at every level, ties on the
    // edges, the lowest and the highest score there is.
    std::vector<int64_t> scores = {0, 0, kMaxScore, kMaxScore};
    for (int level = 0; level < Store::kBucketLevels; ++level) {
        int64_t w = Store::kBucketWidths[level];
        for (int64_t edge : {w, 2 * w, 3 * w}) scores.insert(scores.end(), {edge - 1, edge, edge, edge + 1});
    }
    std::map<int64_t, int64_t> scoreOf;
    std::vector<int64_t> ids;
    int64_t t = kMonday * 1000000;
    for (size_t i = 0; i < scores.size(); ++i) {
        ids.push_back(user("e" + std::to_string(i)));
        store_->submitLeaderboardScore(lb, ids.back(), scores[i], ++t);
        scoreOf[ids.back()] = scores[i];
    }
    expectRanksOf(*store_, lb, scoreOf, "as submitted");

    // Rises within a finest bucket and across each level's edge, from the
    // bottom to the top; and a lower score, which changes nothing.
    const std::pair<size_t, int64_t> rises[] = {{0, 1},
                                                {1, Store::kBucketWidths[0]},
                                                {4, Store::kBucketWidths[1]},
                                                {5, Store::kBucketWidths[2] + 1},
                                                {6, kMaxScore}};
    for (const auto& [index, to] : rises) {
        ASSERT_GT(to, scoreOf[ids[index]]);
        store_->submitLeaderboardScore(lb, ids[index], to, ++t);
        scoreOf[ids[index]] = to;
    }
    store_->submitLeaderboardScore(lb, ids[2], 0, ++t);
    expectRanksOf(*store_, lb, scoreOf, "after rises");

    // Players leave from the top and from the middle of an edge's tie.
    for (size_t index : {size_t(2), size_t(9)}) {
        ASSERT_TRUE(store_->deleteUser("e" + std::to_string(index)));
        scoreOf.erase(ids[index]);
    }
    expectRanksOf(*store_, lb, scoreOf, "after two players left");
}

TEST_P(StoreTest, CountsRebuiltFromScoresLoadedDirectlyAndByAnUpgradeRankTheSame) {
    App a = app();
    const std::string lb = a.leaderboardId;
    std::map<int64_t, int64_t> scoreOf;
    for (int i = 0; i < 40; ++i) {
        int64_t id = user("d" + std::to_string(i));
        scoreOf[id] = (i * 7919) % 600000;
        db_->run(
            "INSERT INTO leaderboard_scores (leaderboard_id, span, period, user_id, score, achieved_at) "
            "VALUES (?, 'ALL_TIME', 0, ?, ?, ?)",
            {lb, id, scoreOf[id], i});
    }
    store_->recountLeaderboards();
    expectRanksOf(*store_, lb, scoreOf, "recounted");

    // A database of the schema before, its scores counted in its own way,
    // brought up to date.
    db_->transact(true, [](Connection& c) {
        c.script(
            "DROP TABLE leaderboard_counts; CREATE TABLE leaderboard_buckets (leaderboard_id TEXT, span "
            "TEXT, "
            "period BIGINT, bucket BIGINT, shard BIGINT, entries BIGINT)");
        c.run("DELETE FROM schema_version WHERE version > 3");
    });
    EXPECT_EQ(store_->schemaVersion(), 3);
    store_->migrate();
    EXPECT_EQ(store_->schemaVersion(), Store::kSchemaVersion);
    expectRanksOf(*store_, lb, scoreOf, "upgraded");
    int64_t id = scoreOf.begin()->first;
    store_->submitLeaderboardScore(lb, id, kMaxScore, kMonday * 1000000);
    scoreOf[id] = kMaxScore;
    expectRanksOf(*store_, lb, scoreOf, "a submission after the upgrade");
}

TEST_P(StoreTest, SubmissionsRaiseOnlyTheSpansTheyBeatWithUtcDaysAndMondayWeeks) {
    App a = app();
    const std::string lb = a.leaderboardId;
    int64_t p = user("p1");
    // Submits at a time in seconds and turns the outcomes into one string, with a span's name
    // where it was beaten and a dash where not. The string also fixes the order of the spans: all
    // time, week, day.
    auto submit = [&](int64_t score, int64_t seconds) {
        std::string beaten;
        for (const SpanOutcome& o : store_->submitLeaderboardScore(lb, p, score, seconds * 1000000)) {
            beaten += std::string(beaten.empty() ? "" : " ") + (o.beaten ? spanName(o.span) : "-");
        }
        return beaten;
    };
    EXPECT_EQ(submit(1000, kMonday + 10), "ALL_TIME WEEKLY DAILY");
    EXPECT_EQ(submit(800, kMonday + 20), "- - -");
    EXPECT_EQ(submit(800, kMonday + kDay - 1), "- - -");              // Monday 23:59:59 still Monday
    EXPECT_EQ(submit(800, kMonday + kDay), "- - DAILY");              // Tuesday: a new day, same week
    EXPECT_EQ(submit(900, kMonday + 6 * kDay + 86399), "- - DAILY");  // Sunday night
    // 700 is below the all-time 1000, but the new week and the new day have no score yet, so any
    // score beats them.
    EXPECT_EQ(submit(700, kMonday + 7 * kDay), "- WEEKLY DAILY");     // next Monday 00:00
    EXPECT_EQ(submit(1200, kMonday + 7 * kDay + 5), "ALL_TIME WEEKLY DAILY");
    EXPECT_EQ(submit(1200, kMonday + 7 * kDay + 6), "- - -");  // equal does not beat

    std::vector<SpanOutcome> last =
        store_->submitLeaderboardScore(lb, p, 10, (kMonday + 7 * kDay + 7) * 1000000);
    // A submission that beats nothing still reports the standing best of each span, here the 1200
    // from two seconds earlier, not the 10 just sent.
    for (const SpanOutcome& o : last) EXPECT_EQ(o.score, 1200) << spanName(o.span);

    // The earlier week keeps its own best.
    EXPECT_EQ(store_->playerEntry(lb, Span::Weekly, periodOf(Span::Weekly, kMonday), p)->score, 1000);
    // One second before Monday belongs to the week before, and neighbouring weeks have
    // neighbouring numbers.
    EXPECT_EQ(periodOf(Span::Weekly, kMonday - 1) + 1, periodOf(Span::Weekly, kMonday));
    EXPECT_EQ(periodOf(Span::Weekly, kMonday), periodOf(Span::Weekly, kMonday + 7 * kDay - 1));
}

TEST_P(StoreTest, BinaryPicturesAndPhotosReadBackByteForByte) {
    int64_t u = user("ann");
    std::string bytes;
    // Goes through every byte value twice, including zero, quotes and bytes that are not valid
    // UTF-8, so any handling of the data as text would show.
    for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i & 0xff);
    store_->setPicture(u, bytes, kMonday);
    // A second picture replaces the first; the extra byte tells the two apart.
    store_->setPicture(u, bytes + "x", kMonday + 1);
    EXPECT_EQ(store_->picture(u).value_or(""), bytes + "x");
    EXPECT_FALSE(store_->picture(u + 1));

    store_->addPhoto(Photo{"ph1", u, "caption \"<b>\"", "image/png", bytes, kMonday});
    std::optional<Photo> photo = store_->photo("ph1");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->data, bytes);
    EXPECT_EQ(photo->caption, "caption \"<b>\"");
    EXPECT_FALSE(store_->photo("ph2"));
}

TEST_P(StoreTest, FeedbackComesBackInArrivalOrder) {
    store_->addFeedback("{\"a\":\"1\"}", 5);
    // Has the earlier time but arrives second, so sorting by time would reverse the expected
    // order.
    store_->addFeedback("{\"a\":\"2\"}", 3);
    std::vector<std::string> seen;
    store_->eachFeedback([&](int64_t, const std::string& record) { seen.push_back(record); });
    EXPECT_EQ(seen, (std::vector<std::string>{"{\"a\":\"1\"}", "{\"a\":\"2\"}"}));
}

TEST_P(StoreTest, ApplicationAndLeaderboardIdsAreTakenOnce) {
    App a = app();
    EXPECT_FALSE(store_->addApp(App{a.id, "another", "/cb", "", ""}, kMonday));
    EXPECT_FALSE(store_->addApp(App{"another", a.leaderboardId, "/cb", "", ""}, kMonday));
    EXPECT_FALSE(store_->app("another"));  // the refused one left nothing behind
    EXPECT_EQ(store_->appByLeaderboard(a.leaderboardId)->id, a.id);
    EXPECT_EQ(store_->app(a.id)->redirectPath, "/callback");
}

TEST_P(StoreTest, AnAppRedirectIsKeptAndAnOlderDatabaseGainsAnEmptyOne) {
    App a = app();
    EXPECT_EQ(store_->app(a.id)->appRedirect, "");
    EXPECT_TRUE(store_->setAppRedirect(a.id, "com.example.game:/oauth2redirect"));
    EXPECT_EQ(store_->appByLeaderboard(a.leaderboardId)->appRedirect, "com.example.game:/oauth2redirect");
    EXPECT_FALSE(store_->setAppRedirect("unknown", "com.example.game:/oauth2redirect"));

    // A database of the first schema, with an application in it, brought up to date.
    db_->transact(true, [](Connection& c) {
        c.script(
            "ALTER TABLE applications DROP COLUMN app_redirect; ALTER TABLE applications DROP COLUMN name; "
            "DROP TABLE rate_limits; DROP TABLE server_secrets; "
            "CREATE TABLE sign_in_failures (id BIGINT, key TEXT NOT NULL, at BIGINT NOT NULL)");
        c.run("DELETE FROM schema_version WHERE version > 1");
    });
    db_->run("INSERT INTO applications (id, redirect_path, created_at) VALUES ('old', '/cb', 0)");
    store_->migrate();
    EXPECT_EQ(store_->schemaVersion(), Store::kSchemaVersion);
    std::optional<App> old = store_->app("old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->redirectPath, "/cb");
    EXPECT_EQ(old->appRedirect, "");
}

// Starts `count` threads that begin their work at one moment, and joins them.
void allAtOnce(int count, const std::function<void(int)>& work) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < count) std::this_thread::yield();
            work(i);
        });
    }
    for (std::thread& t : threads) t.join();
}

TEST_P(StoreTest, ConcurrentSubmissionsOfOnePlayerKeepTheBucketCountsExact) {
    App a = app();
    const std::string lb = a.leaderboardId;
    constexpr int kPlayers = 3;
    constexpr int kThreadsEach = 6;
    constexpr int kRounds = 15;
    std::vector<int64_t> players;
    for (int p = 0; p < kPlayers; ++p) players.push_back(user("racer" + std::to_string(p)));
    std::vector<int64_t> best(kPlayers, 0);
    std::mutex bestMutex;
    allAtOnce(kPlayers * kThreadsEach, [&](int t) {
        int p = t % kPlayers;
        for (int round = 0; round < kRounds; ++round) {
            // Rising scores that cross buckets, from every thread of the player at once.
            int64_t score = (round * kThreadsEach + t / kPlayers) * 700 + p;
            store_->submitLeaderboardScore(lb, players[p], score, kMonday * 1000000 + round);
            std::lock_guard<std::mutex> lock(bestMutex);
            best[p] = std::max(best[p], score);
        }
    });
    // Every span's buckets, at every level, count exactly the scores in
    // them, and each player holds its best.
    auto listed = [](const Rows& rows) {
        std::vector<std::string> out;
        for (size_t r = 0; r < rows.size(); ++r) {
            out.push_back(rows.text(r, 0) + " " + rows.text(r, 1) + " bucket " + rows.text(r, 2) + ": " +
                          rows.text(r, 3));
        }
        return out;
    };
    for (int level = 0; level < Store::kBucketLevels; ++level) {
        Rows counted = db_->run(
            "SELECT span, period, bucket, SUM(entries) FROM leaderboard_counts WHERE leaderboard_id = ? "
            "AND level = ? GROUP BY span, period, bucket HAVING SUM(entries) <> 0 ORDER BY span, period, "
            "bucket",
            {lb, level});
        Rows actual = db_->run(
            "SELECT span, period, score / ?, COUNT(*) FROM leaderboard_scores WHERE leaderboard_id = ? "
            "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3",
            {Store::kBucketWidths[level], lb});
        EXPECT_EQ(listed(counted), listed(actual)) << "level " << level;
    }
    for (int p = 0; p < kPlayers; ++p) {
        for (Span span : {Span::AllTime, Span::Weekly, Span::Daily}) {
            std::optional<RankedEntry> e = store_->playerEntry(lb, span, periodOf(span, kMonday), players[p]);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->score, best[p]);
            EXPECT_EQ(e->rank, kPlayers - p);  // the scores of player p end in p
        }
    }
}

TEST_P(StoreTest, TwoPlayersAskingEachOtherAtOnceBecomeFriends) {
    constexpr int kPairs = 24;
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (int i = 0; i < kPairs; ++i) {
        pairs.emplace_back(user("left" + std::to_string(i)), user("right" + std::to_string(i)));
    }
    std::vector<Store::RequestResult> results(2 * kPairs);
    allAtOnce(2 * kPairs, [&](int t) {
        const auto& pair = pairs[t / 2];
        results[t] = t % 2 ? store_->requestFriend(pair.first, pair.second, kMonday)
                           : store_->requestFriend(pair.second, pair.first, kMonday);
    });
    for (int i = 0; i < kPairs; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        EXPECT_TRUE(store_->areFriends(pairs[i].first, pairs[i].second));
        EXPECT_TRUE(store_->areFriends(pairs[i].second, pairs[i].first));
        EXPECT_TRUE(store_->friendRequests(pairs[i].first).incoming.empty());
        EXPECT_TRUE(store_->friendRequests(pairs[i].second).incoming.empty());
        std::multiset<Store::RequestResult> both = {results[2 * i], results[2 * i + 1]};
        EXPECT_EQ(both, (std::multiset<Store::RequestResult>{Store::RequestResult::Sent,
                                                             Store::RequestResult::BecameFriends}));
    }
}

// A SQLite database that writes down every statement its connections run.
class CountingSqlite : public SqliteDatabase {
public:
    using SqliteDatabase::SqliteDatabase;
    std::vector<std::string> statements;

protected:
    class Counted : public Connection {
    public:
        Counted(std::unique_ptr<Connection> inner, std::vector<std::string>& log)
            : inner_(std::move(inner)), log_(log) {}
        void script(const std::string& sql) override {
            log_.push_back(sql);
            inner_->script(sql);
        }
        Rows run(const std::string& sql, const std::vector<Param>& params) override {
            log_.push_back(sql);
            return inner_->run(sql, params);
        }

    private:
        std::unique_ptr<Connection> inner_;
        std::vector<std::string>& log_;
    };
    std::unique_ptr<Connection> connect() override {
        return std::make_unique<Counted>(SqliteDatabase::connect(), statements);
    }
};

TEST(StoreStatements, ASubmissionTakesAFewStatementsAndALookupNoTransaction) {
    servertest::TempDir dir;
    CountingSqlite db(dir.path() + "count.db");
    Store store(db);
    store.migrate();
    ASSERT_TRUE(store.addApp(App{"123456789012345", "CgkIboard", "/callback", "", ""}, kMonday));
    int64_t id = store.addUser("counted", "h", "", kMonday).value_or(0);
    store.submitLeaderboardScore("CgkIboard", id, 1200, kMonday * 1000000);

    auto during = [&](const std::function<void()>& work) {
        db.statements.clear();
        work();
        return db.statements;
    };
    // A token's lookup is one statement, with no transaction around it.
    EXPECT_EQ(during([&] { store.token("no-such-hash", kMonday); }).size(), 1u);
    EXPECT_EQ(during([&] { store.playerEntry("CgkIboard", Span::AllTime, 0, id); }).size(), 1u);

    // The cases of a submission: the statements inside its transaction, the
    // transaction's own and the write's savepoint apart.
    struct Case {
        const char* what;
        int64_t score;
        size_t statements;
    } cases[] = {
        {"beats all three spans inside the same buckets", 1300, 3},
        {"beats nothing", 100, 2},
        {"beats all three, crossing a bucket edge", 4500, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::string> all =
            during([&] { store.submitLeaderboardScore("CgkIboard", id, c.score, kMonday * 1000000 + 1); });
        size_t work = 0;
        for (const std::string& sql : all) {
            bool control = sql.rfind("BEGIN", 0) == 0 || sql.rfind("COMMIT", 0) == 0 ||
                           sql.rfind("SAVEPOINT", 0) == 0 || sql.rfind("RELEASE", 0) == 0;
            work += !control;
        }
        EXPECT_EQ(work, c.statements) << c.what;
    }
}

// The generator uses the parameter itself as the test's suffix, so it may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("Sqlite", "Postgres"),
                         [](const ::testing::TestParamInfo<std::string>& caseInfo) {
                             return caseInfo.param;
                         });

}  // namespace
