// The leaderboard service: submissions with the time spans they raised,
// ranked pages and the caller's own rank.
#include "server/Service.h"

namespace server {
namespace {

// The user id goes out as a JSON string while rank and score stay numbers: a client that reads
// JSON numbers as doubles would round a large 64-bit id. The ranked page and the caller's own
// entry both build on this, so they keep one shape.
std::string entryJson(const RankedEntry& e) {
    return "{\"rank\":" + std::to_string(e.rank) +
           ",\"player\":{\"id\":" + jsonString(std::to_string(e.userId)) + ",\"name\":" + jsonString(e.name) +
           "},\"score\":" + std::to_string(e.score) + "}";
}

std::optional<Span> timeSpan(const http::Request& req, http::Response& res) {
    if (req.params.count("timeSpan") != 1) {
        sendGraphError(res, 400, "timeSpan is required: ALL_TIME, WEEKLY or DAILY.", "InvalidArgument", 400);
        return std::nullopt;
    }
    std::optional<Span> span = spanFromName(req.get_param_value("timeSpan"));
    if (!span)
        sendGraphError(res, 400, "timeSpan must be ALL_TIME, WEEKLY or DAILY.", "InvalidArgument", 400);
    return span;
}

}  // namespace

struct ScoresQuery {
    TokenInfo token;
    std::string id;
    Span span;
    int64_t period;  // the span's current one
};

std::optional<std::string> Service::leaderboardOf(const http::Request& req, http::Response& res,
                                                  const TokenInfo& token) {
    std::string id = req.matches[1];
    std::optional<App> app = id.size() <= 200 ? store_.appByLeaderboard(id) : std::nullopt;
    if (!app) {
        sendGraphError(res, 404, "Unknown leaderboard.", "NotFound", 404);
        return std::nullopt;
    }
    if (app->id != token.appId) {
        sendGraphError(res, 403, "This leaderboard belongs to another application.", "Forbidden", 403);
        return std::nullopt;
    }
    return id;
}

bool Service::scoresQuery(const http::Request& req, http::Response& res, ScoresQuery& query) {
    std::optional<TokenInfo> token = tokenFor(req, res, "games");
    if (!token) return false;
    std::optional<std::string> id = leaderboardOf(req, res, *token);
    if (!id) return false;
    std::optional<Span> span = timeSpan(req, res);
    if (!span) return false;
    query = ScoresQuery{*token, *id, *span, periodOf(*span, nowSeconds())};
    return true;
}

void Service::gamesSubmitScore(const http::Request& req, http::Response& res) {
    std::string body;
    if (readBody(req, kScoreLimit, body) == BodyRead::TooLarge) {
        res.set_header("Connection", "close");
        return sendGraphError(res, 413, "The request body is too large.", "InvalidArgument", 413);
    }
    std::optional<TokenInfo> token = tokenFor(req, res, "games");
    if (!token) return;
    std::optional<std::string> id = leaderboardOf(req, res, *token);
    if (!id) return;
    int64_t score = 0;
    if (req.params.count("score") != 1 || !parsePlainCount(req.get_param_value("score"), kMaxScore, score)) {
        return sendGraphError(res, 400, "score must be a whole number from 0 to 4000000.", "InvalidArgument",
                              400);
    }
    std::string beaten, unbeaten;
    for (const SpanOutcome& o : store_.submitLeaderboardScore(*id, token->userId, score, nowMicros())) {
        std::string name = jsonString(spanName(o.span));
        if (o.beaten) {
            beaten += (beaten.empty() ? "" : ",") + name;
        } else {
            unbeaten += std::string(unbeaten.empty() ? "" : ",") + "{\"timeSpan\":" + name +
                        ",\"score\":" + std::to_string(o.score) + "}";
        }
    }
    sendJson(res, 200,
             "{\"leaderboardId\":" + jsonString(*id) + ",\"score\":" + std::to_string(score) +
                 ",\"beatenScoreTimeSpans\":[" + beaten + "],\"unbeatenScores\":[" + unbeaten + "]}");
}

void Service::gamesPublicScores(const http::Request& req, http::Response& res) {
    ScoresQuery query;
    if (!scoresQuery(req, res, query)) return;
    int64_t max = 25;
    if (req.params.count("maxResults") > 1 ||
        (req.has_param("maxResults") &&
         (!parsePlainCount(req.get_param_value("maxResults"), 100, max) || max < 1))) {
        return sendGraphError(res, 400, "maxResults must be a whole number from 1 to 100.", "InvalidArgument",
                              400);
    }
    int64_t offset = 0;
    if (req.params.count("pageToken") > 1 ||
        (req.has_param("pageToken") &&
         !parsePlainCount(req.get_param_value("pageToken"), 1000000000, offset))) {
        return sendGraphError(res, 400, "pageToken is not one this server gave.", "InvalidArgument", 400);
    }
    std::vector<RankedEntry> entries =
        store_.leaderboardPage(query.id, query.span, query.period, offset, max + 1);
    bool more = static_cast<int64_t>(entries.size()) > max;
    if (more) entries.pop_back();
    std::string items;
    for (const RankedEntry& e : entries) items += (items.empty() ? "" : ",") + entryJson(e);
    std::string json = "{\"leaderboardId\":" + jsonString(query.id) +
                       ",\"timeSpan\":" + jsonString(spanName(query.span)) + ",\"items\":[" + items + "]";
    if (more) json += ",\"nextPageToken\":" + jsonString(std::to_string(offset + max));
    sendJson(res, 200, json + "}");
}

void Service::gamesPlayerScore(const http::Request& req, http::Response& res) {
    ScoresQuery query;
    if (!scoresQuery(req, res, query)) return;
    std::optional<RankedEntry> entry =
        store_.playerEntry(query.id, query.span, query.period, query.token.userId);
    sendJson(res, 200,
             "{\"leaderboardId\":" + jsonString(query.id) +
                 ",\"timeSpan\":" + jsonString(spanName(query.span)) +
                 ",\"entry\":" + (entry ? entryJson(*entry) : std::string("null")) + "}");
}

}  // namespace server
