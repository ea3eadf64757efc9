// Everything the server keeps, over either back end. Each operation is one
// transaction, so a crash never leaves half of it behind; times are given by
// the caller (seconds since 1970, UTC) so the rules about days, weeks and
// expiry can be checked without a clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/Database.h"

namespace server {

struct User {
    int64_t id = 0;
    std::string name;
    std::string email;
};

struct App {
    std::string id;
    std::string leaderboardId;
    std::string redirectPath;
    // A phone app's redirect in its private-use scheme (com.example.app:/path),
    // matched exactly; empty when the application has none.
    std::string appRedirect;
    // What the consent page calls it; empty when the operator gave no name.
    std::string name;
};

struct CodeGrant {
    std::string appId;
    int64_t userId = 0;
    std::string redirectUri;
    std::string scope;
    std::string challenge;
};

struct TokenInfo {
    std::string appId;
    int64_t userId = 0;
    std::string scope;  // blank-separated
    bool hasScope(const std::string& name) const;
};

struct ScoreEntry {
    User user;
    int64_t score = 0;
};

enum class Span { AllTime, Weekly, Daily };
const char* spanName(Span span);
std::optional<Span> spanFromName(const std::string& name);
// The period a moment falls in: 0 for all time, the UTC day number, or the
// number of the week (weeks start on Monday, UTC).
int64_t periodOf(Span span, int64_t unixSeconds);

struct RankedEntry {
    int64_t rank = 0;
    int64_t userId = 0;
    std::string name;
    int64_t score = 0;
};

struct SpanOutcome {
    Span span = Span::AllTime;
    bool beaten = false;  // the submission raised (or set) this span's score
    int64_t score = 0;    // the span's score after the submission
};

struct Photo {
    std::string id;
    int64_t userId = 0;
    std::string caption;
    std::string mime;
    std::string data;
    int64_t createdAt = 0;
};

struct FriendRequests {
    std::vector<User> incoming;
    std::vector<User> outgoing;
};

// How a counter of failed attempts slows its key down: the first
// `freeFailures` within `window` seconds of each other cost nothing; after
// them the n-th failure makes the next attempt wait 2^n seconds, up to
// `maxDelay`.
struct Backoff {
    int64_t window = 0;
    int64_t freeFailures = 0;
    int64_t maxDelay = 0;
};

struct ThrottleKey {
    std::string key;
    Backoff rule;
    bool clearOnSuccess = false;  // a success forgets the key's failures
};

class SchemaTooNew : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Store {
public:
    static constexpr int kSchemaVersion = 4;
    // Leaderboard ranks count whole buckets of score points, kept ahead of
    // time at a few levels of width, each level's buckets a whole number of
    // the level below's: a rank sums a few dozen counts per level and then
    // counts the scores in its own finest bucket one by one.
    static constexpr int64_t kBucketWidths[] = {500, 4000, 32000, 256000, 2048000};
    static constexpr int kBucketLevels = sizeof(kBucketWidths) / sizeof(kBucketWidths[0]);
    static constexpr int64_t kBucketShards = 8;

    explicit Store(Database& db) : db_(db) {}
    Database& database() { return db_; }

    // Brings the schema up to date; refuses, untouched, a database written by
    // a newer server.
    void migrate();
    int schemaVersion();
    // Counts every leaderboard's buckets again from its scores (after scores
    // were loaded into the database by other means).
    void recountLeaderboards();

    // Users. Names are unique without regard to letter case.
    std::optional<int64_t> addUser(const std::string& name, const std::string& passwordHash,
                                   const std::string& email, int64_t now);
    std::optional<User> userByName(const std::string& name);
    std::optional<User> userById(int64_t id);
    std::string passwordHash(int64_t userId);
    std::vector<User> users();
    bool deleteUser(const std::string& name);

    // Friendships are mutual; a request becomes one when the other accepts.
    bool addFriendship(int64_t a, int64_t b, int64_t now);
    bool removeFriendship(int64_t a, int64_t b);
    bool areFriends(int64_t a, int64_t b);
    std::vector<User> friends(int64_t userId);
    enum class RequestResult { Sent, AlreadySent, AlreadyFriends, BecameFriends };
    RequestResult requestFriend(int64_t from, int64_t to, int64_t now);
    bool answerRequest(int64_t to, int64_t from, bool accept, int64_t now);
    FriendRequests friendRequests(int64_t userId);

    // Applications, each with its leaderboard.
    bool addApp(const App& app, int64_t now);
    // Registers (or, with an empty uri, removes) the phone app's redirect; false for an unknown id.
    bool setAppRedirect(const std::string& appId, const std::string& uri);
    // Names it on the consent page ("" for none); false for an unknown id.
    bool setAppName(const std::string& appId, const std::string& name);
    std::optional<App> app(const std::string& id);
    std::optional<App> appByLeaderboard(const std::string& leaderboardId);

    // OAuth codes and tokens, kept only as hashes.
    void storeCode(const std::string& codeHash, const CodeGrant& grant, int64_t expiresAt);
    enum class CodeState { Valid, Unknown, Expired, Replayed };
    // Uses the code up. A second use is a replay: the tokens bought with the
    // code are revoked as well.
    CodeState takeCode(const std::string& codeHash, int64_t now, CodeGrant& grant);
    void storeToken(const std::string& tokenHash, const CodeGrant& grant, const std::string& codeHash,
                    int64_t now, int64_t expiresAt);
    // Uses the code up and, unless `refusal` gives a reason against the grant
    // (`refused`), stores the token bought with it, all in one transaction: a
    // replay seen at the same moment can never miss that token.
    CodeState redeemCode(const std::string& codeHash, int64_t now,
                         const std::function<std::string(const CodeGrant&)>& refusal,
                         const std::string& tokenHash, int64_t expiresAt, CodeGrant& grant,
                         std::string& refused);
    std::optional<TokenInfo> token(const std::string& tokenHash, int64_t now);
    bool revokeToken(const std::string& tokenHash);

    // Browser sessions.
    void createSession(const std::string& tokenHash, int64_t userId, int64_t expiresAt);
    std::optional<int64_t> sessionUser(const std::string& tokenHash, int64_t now);
    void endSession(const std::string& tokenHash);

    // Sign-in throttling. An attempt is counted as a failure against every
    // key before the password is looked at, in one transaction, so attempts
    // racing each other are counted all the same: 0 when it may go on, else
    // the seconds to wait (and nothing counted). A right password takes its
    // count back.
    int64_t claimAttempt(const std::vector<ThrottleKey>& keys, int64_t now);
    void attemptSucceeded(const std::vector<ThrottleKey>& keys, int64_t now);
    // At most `allowed` uses of `key` per `window` seconds; 0 when this one
    // is granted (and counted), else the seconds until the next window.
    int64_t takeQuota(const std::string& key, int64_t window, int64_t allowed, int64_t now);

    // A secret of the service shared by every process on this database,
    // made from `fresh` the first time it is asked for.
    std::string serverSecret(const std::string& name, const std::string& fresh);

    // Scores of the social side: one best score per application and user.
    void raiseAppScore(const std::string& appId, int64_t userId, int64_t score, int64_t now);
    std::vector<ScoreEntry> appScoresOfCircle(const std::string& appId, int64_t userId);

    // Leaderboards. `nowMicros` orders equal scores: the earlier one first.
    std::vector<SpanOutcome> submitLeaderboardScore(const std::string& leaderboardId, int64_t userId,
                                                    int64_t score, int64_t nowMicros);
    std::vector<RankedEntry> leaderboardPage(const std::string& leaderboardId, Span span, int64_t period,
                                             int64_t offset, int64_t limit);
    std::optional<RankedEntry> playerEntry(const std::string& leaderboardId, Span span, int64_t period,
                                           int64_t userId);

    void setPicture(int64_t userId, const std::string& png, int64_t now);
    std::optional<std::string> picture(int64_t userId);
    void addPhoto(const Photo& photo);
    std::optional<Photo> photo(const std::string& id);

    void addFeedback(const std::string& record, int64_t now);
    void eachFeedback(const std::function<void(int64_t receivedAt, const std::string& record)>& visit);

private:
    static CodeState useUpCode(Connection& c, const std::string& codeHash, int64_t now, CodeGrant& grant);
    Database& db_;
};

// Lower-case ASCII key for a user name; names are 3 to 32 of A-Z a-z 0-9 _ - .
bool validUserName(const std::string& name);
std::string nameKey(const std::string& name);

}  // namespace server
