// The leaderboard service: submissions with the time spans they raised,
// ranked pages and the caller's own rank.
#include "server/Service.h"

namespace server {
namespace {

std::string entryJson(const RankedEntry& e) {
    return "{\"rank\":" + std::to_string(e.rank) +
           ",\"player\":{\"id\":" + jsonString(std::to_string(e.userId)) + ",\"name\":" + jsonString(e.name) +
           "},\"score\":" + std::to_string(e.score) + "}";
}

}  // namespace

void Service::installGames(http::Routes& server) {
    // The leaderboard named in the path, when the caller's application owns it.
    auto leaderboard = [this](const http::Request& req, http::Response& res,
                              const TokenInfo& token) -> std::optional<std::string> {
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
    };
    auto timeSpan = [](const http::Request& req, http::Response& res) -> std::optional<Span> {
        if (req.params.count("timeSpan") != 1) {
            sendGraphError(res, 400, "timeSpan is required: ALL_TIME, WEEKLY or DAILY.", "InvalidArgument",
                           400);
            return std::nullopt;
        }
        std::optional<Span> span = spanFromName(req.get_param_value("timeSpan"));
        if (!span)
            sendGraphError(res, 400, "timeSpan must be ALL_TIME, WEEKLY or DAILY.", "InvalidArgument", 400);
        return span;
    };

    // Who asks about which leaderboard's scores over which span (and the
    // span's current period); when any of it is wrong the answer has gone.
    struct ScoresQuery {
        TokenInfo token;
        std::string id;
        Span span;
        int64_t period;
    };
    auto scoresQuery = [=](const http::Request& req, http::Response& res) -> std::optional<ScoresQuery> {
        std::optional<TokenInfo> token = tokenFor(req, res, "games");
        if (!token) return std::nullopt;
        std::optional<std::string> id = leaderboard(req, res, *token);
        if (!id) return std::nullopt;
        std::optional<Span> span = timeSpan(req, res);
        if (!span) return std::nullopt;
        return ScoresQuery{*token, *id, *span, periodOf(*span, nowSeconds())};
    };

    const char* const submitPath = R"(/games/v1/leaderboards/([^/]+)/scores)";
    server.Post(submitPath, 1024, [=](const http::Request& req, http::Response& res) {
        std::string body;
        if (readBody(req, 1024, body) == BodyRead::TooLarge) {
            res.set_header("Connection", "close");
            return sendGraphError(res, 413, "The request body is too large.", "InvalidArgument", 413);
        }
        std::optional<TokenInfo> token = tokenFor(req, res, "games");
        if (!token) return;
        std::optional<std::string> id = leaderboard(req, res, *token);
        if (!id) return;
        int64_t score = 0;
        if (req.params.count("score") != 1 ||
            !parsePlainCount(req.get_param_value("score"), kMaxScore, score)) {
            return sendGraphError(res, 400, "score must be a whole number from 0 to 4000000.",
                                  "InvalidArgument", 400);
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
    });

    server.Get(R"(/games/v1/leaderboards/([^/]+)/scores/public)", [=](const http::Request& req,
                                                                      http::Response& res) {
        std::optional<ScoresQuery> query = scoresQuery(req, res);
        if (!query) return;
        int64_t max = 25;
        if (req.params.count("maxResults") > 1 ||
            (req.has_param("maxResults") &&
             (!parsePlainCount(req.get_param_value("maxResults"), 100, max) || max < 1))) {
            return sendGraphError(res, 400, "maxResults must be a whole number from 1 to 100.",
                                  "InvalidArgument", 400);
        }
        int64_t offset = 0;
        if (req.params.count("pageToken") > 1 ||
            (req.has_param("pageToken") &&
             !parsePlainCount(req.get_param_value("pageToken"), 1000000000, offset))) {
            return sendGraphError(res, 400, "pageToken is not one this server gave.", "InvalidArgument", 400);
        }
        std::vector<RankedEntry> entries =
            store_.leaderboardPage(query->id, query->span, query->period, offset, max + 1);
        bool more = static_cast<int64_t>(entries.size()) > max;
        if (more) entries.pop_back();
        std::string items;
        for (const RankedEntry& e : entries) items += (items.empty() ? "" : ",") + entryJson(e);
        std::string json = "{\"leaderboardId\":" + jsonString(query->id) +
                           ",\"timeSpan\":" + jsonString(spanName(query->span)) + ",\"items\":[" + items +
                           "]";
        if (more) json += ",\"nextPageToken\":" + jsonString(std::to_string(offset + max));
        sendJson(res, 200, json + "}");
    });

    server.Get(R"(/games/v1/leaderboards/([^/]+)/scores/player)",
               [=](const http::Request& req, http::Response& res) {
                   std::optional<ScoresQuery> query = scoresQuery(req, res);
                   if (!query) return;
                   std::optional<RankedEntry> entry =
                       store_.playerEntry(query->id, query->span, query->period, query->token.userId);
                   sendJson(res, 200,
                            "{\"leaderboardId\":" + jsonString(query->id) +
                                ",\"timeSpan\":" + jsonString(spanName(query->span)) +
                                ",\"entry\":" + (entry ? entryJson(*entry) : std::string("null")) + "}");
               });
}

}  // namespace server
