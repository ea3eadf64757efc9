// Every route the server answers, in one table: what the listener registers,
// what the access log and the metrics name a request by, and what
// docs/ONLINE_API.md is checked against.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "server/Http.h"

namespace server {

class Service;

// Who may use a route. The handler itself does the checking (each area
// answers a stranger in its own shape); the table says which it does.
enum class Auth {
    None,     // anyone
    Token,    // a bearer token: 401 without one
    Session,  // a signed-in browser: sent to the sign-in page, or 404, without one
};

struct RouteEntry {
    const char* method;   // "GET" or "POST"
    const char* pattern;  // the whole path, a regex; its groups land in Request::matches
    void (Service::*handler)(const http::Request&, http::Response&);
    size_t bodyLimit;  // 0 for the routes without a body (every GET)
    Auth auth;
    bool csrf;  // checks the form token of a page of ours
    http::Pool pool;
};

// In the order the listener tries them: the first pattern that matches wins.
const std::vector<RouteEntry>& routeTable();

const char* authName(Auth auth);

}  // namespace server
