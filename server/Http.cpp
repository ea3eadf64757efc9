#include "server/Http.h"

#include <strings.h>

#include <cstdio>

#include "server/Web.h"

namespace server::http {

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string Request::get_header_value(const std::string& name, const char* fallback) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string(fallback) : it->second;
}

std::string Request::get_param_value(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

bool Request::is_multipart_form_data() const {
    std::string type = get_header_value("Content-Type");
    return ::strncasecmp(type.c_str(), "multipart/form-data", 19) == 0;
}

std::string Response::get_header_value(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

void Response::set_header(const std::string& name, const std::string& value) {
    auto breaks = [](const std::string& text) { return text.find_first_of("\r\n", 0) != std::string::npos; };
    if (name.empty() || breaks(name) || breaks(value) || value.find('\0') != std::string::npos) return;
    headers.emplace(name, value);
}

void Response::set_content(const std::string& content, const std::string& contentType) {
    body = content;
    headers.erase("Content-Type");
    set_header("Content-Type", contentType);
}

void Response::set_redirect(const std::string& url, int code) {
    headers.erase("Location");
    set_header("Location", url);
    status = code >= 300 && code < 400 ? code : 302;
}

Routes& Routes::Get(const std::string& pattern, Handler handler) {
    routes_.push_back(
        Route{"GET", std::regex(pattern), routeName(pattern), 0, Pool::Ordinary, std::move(handler)});
    return *this;
}

Routes& Routes::Post(const std::string& pattern, Body body, Handler handler) {
    routes_.push_back(
        Route{"POST", std::regex(pattern), routeName(pattern), body.limit, body.pool, std::move(handler)});
    return *this;
}

const Route* Routes::find(const std::string& method, const std::string& path,
                          std::vector<std::string>& matches) const {
    matches.clear();
    const std::string& wanted = method == "HEAD" ? std::string("GET") : method;
    for (const Route& route : routes_) {
        if (route.method != wanted) continue;
        std::smatch found;
        if (std::regex_match(path, found, route.pattern)) {
            for (const auto& group : found) matches.push_back(group.str());
            return &route;
        }
    }
    return nullptr;
}

std::string Routes::nameOf(const std::string& method, const std::string& path) const {
    std::vector<std::string> matches;
    if (const Route* route = find(method, path, matches)) return route->name;
    for (const Route& route : routes_) {
        if (std::regex_match(path, route.pattern)) return route.name;
    }
    return std::string();
}

void Routes::dispatch(const Route* route, Request& req, Response& res) const {
    if (preRoutingHandler_ && preRoutingHandler_(req, res)) {
        finish(req, res);
        return;
    }
    if (!route) {
        res.status = 404;
        finish(req, res);
        return;
    }
    try {
        route->handler(req, res);
    } catch (...) {
        res = Response();
        if (exceptionHandler_) {
            try {
                exceptionHandler_(req, res, std::current_exception());
            } catch (...) {
                res = Response();
            }
        }
        if (res.status < 0) res.status = 500;
    }
    finish(req, res);
}

void Routes::refuse(Request& req, Response& res, int status) const {
    res = Response();
    res.status = status;
    finish(req, res);
}

void Routes::finish(const Request& req, Response& res) const {
    if (res.status < 0) res.status = 200;
    if (res.status >= 400 && errorHandler_) {
        try {
            errorHandler_(req, res);
        } catch (...) {
        }
    }
}

std::string routeName(const std::string& pattern) {
    std::string name;
    int depth = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char ch = pattern[i];
        if (ch == '\\' && i + 1 < pattern.size()) {
            if (depth == 0) name += pattern[i + 1];
            ++i;
        } else if (ch == '(') {
            if (depth++ == 0) name += "{id}";
        } else if (ch == ')') {
            if (depth > 0) --depth;
        } else if (depth == 0) {
            name += ch;
        }
    }
    return name;
}

void splitTarget(const std::string& target, std::string& path, Params& params) {
    size_t question = target.find('?');
    path = urlDecode(target.substr(0, question), false);
    params.clear();
    if (question == std::string::npos) return;
    const std::string query = target.substr(question + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        if (end > start) {
            std::string pair = query.substr(start, end - start);
            size_t eq = pair.find('=');
            std::string key = pair.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
            params.emplace(urlDecode(key, true), urlDecode(value, true));
        }
        start = end + 1;
    }
}

}  // namespace server::http
