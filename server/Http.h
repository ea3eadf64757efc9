// The request and reply the route handlers see, and the table of routes the
// listener (HttpHost) dispatches to. Kept apart from the listener so the
// handlers know nothing of sockets, time-outs or TLS: by the time a handler
// runs, the whole request, body included, has been read within the route's
// limits.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace server::http {

// Header names compare without regard to case, as HTTP has them.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseLess>;
using Params = std::multimap<std::string, std::string>;

struct Request {
    std::string method;
    std::string target;  // as sent: path and query, still escaped
    std::string path;    // the target's path, unescaped
    std::string version;
    Headers headers;
    Params params;                     // the query, unescaped
    std::vector<std::string> matches;  // the whole path, then the pattern's groups
    std::string body;
    // The body went past the route's limit: reading stopped there, `body`
    // holds what fitted and the connection is closed after the reply.
    bool bodyTooLarge = false;
    std::string remote_addr;
    int remote_port = 0;

    bool has_header(const std::string& name) const { return headers.count(name) != 0; }
    std::string get_header_value(const std::string& name, const char* fallback = "") const;
    bool has_param(const std::string& name) const { return params.count(name) != 0; }
    std::string get_param_value(const std::string& name) const;
    bool is_multipart_form_data() const;
};

struct Response {
    int status = -1;  // -1: the handler set none (200)
    Headers headers;
    std::string body;

    bool has_header(const std::string& name) const { return headers.count(name) != 0; }
    std::string get_header_value(const std::string& name) const;
    // Adds a header line; values with a line break are dropped, so no input
    // can start a header of its own.
    void set_header(const std::string& name, const std::string& value);
    void set_content(const std::string& content, const std::string& contentType);
    void set_redirect(const std::string& url, int code = 302);
};

using Handler = std::function<void(const Request&, Response&)>;
using ErrorHandler = std::function<void(const Request&, Response&)>;
using ExceptionHandler = std::function<void(const Request&, Response&, std::exception_ptr)>;
using PreRoutingHandler = std::function<bool(const Request&, Response&)>;

// Which worker pool runs a route: password hashing takes tens of
// milliseconds of a core, so those routes get a pool of their own and
// everything else never queues behind them.
enum class Pool { Ordinary, Hashing };

// What a route with a body takes: at most `limit` bytes as read, chunked
// or not, and the pool its handler runs on.
struct Body {
    constexpr Body(size_t bodyLimit, Pool bodyPool = Pool::Ordinary) : limit(bodyLimit), pool(bodyPool) {}
    size_t limit;
    Pool pool;
};

struct Route {
    std::string method;
    std::regex pattern;
    // What the access log and the metrics call it: the pattern with each
    // group written {id} ("/graph/{id}/scores").
    std::string name;
    size_t bodyLimit = 0;  // 0: the route takes no body
    Pool pool = Pool::Ordinary;
    Handler handler;
};

class Routes {
public:
    // Routes without a body: a request to them that carries one is refused.
    Routes& Get(const std::string& pattern, Handler handler);
    // Routes with a body: the handler runs once it has been read whole, or
    // once it went past the limit (Request::bodyTooLarge).
    Routes& Post(const std::string& pattern, Body body, Handler handler);

    // Fills in error replies (status 400 and above) the handler left empty.
    void set_error_handler(ErrorHandler handler) { errorHandler_ = std::move(handler); }
    // Turns an exception out of a handler into a reply.
    void set_exception_handler(ExceptionHandler handler) { exceptionHandler_ = std::move(handler); }
    // Looks at every request before its route does; when it answers the
    // request itself (returns true), no route runs.
    void set_pre_routing_handler(PreRoutingHandler handler) { preRoutingHandler_ = std::move(handler); }

    // The route for `method` and `path`, with the groups in `matches`;
    // nullptr when none. HEAD finds the GET routes.
    const Route* find(const std::string& method, const std::string& path,
                      std::vector<std::string>& matches) const;
    // The name of the route `method` and `path` go to or, when no route of
    // that method takes the path, of the first route of any method that
    // does (a PUT to a POST route still counts under it); empty when none.
    std::string nameOf(const std::string& method, const std::string& path) const;
    // Runs the route's handler (or answers 404 without one) and the error
    // and exception handlers; never throws.
    void dispatch(const Route* route, Request& req, Response& res) const;
    // The reply for a request the listener refused itself (400, 413, ...).
    void refuse(Request& req, Response& res, int status) const;

private:
    void finish(const Request& req, Response& res) const;

    std::vector<Route> routes_;
    ErrorHandler errorHandler_;
    ExceptionHandler exceptionHandler_;
    PreRoutingHandler preRoutingHandler_;
};

// "/graph/([^/]+)/scores" -> "/graph/{id}/scores": every parenthesised
// group of a route's pattern becomes {id}.
std::string routeName(const std::string& pattern);

// Splits a target into its path and its query, unescaping both as
// browsers send them.
void splitTarget(const std::string& target, std::string& path, Params& params);

}  // namespace server::http
