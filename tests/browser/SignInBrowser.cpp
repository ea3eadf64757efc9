// A stand-in for the player's browser, for tests that run the game with
// BROWSER pointing here. Given a sign-in address it does what a person does:
// opens the page, fills in the sign-in form (with the page's CSRF token and
// cookies), allows the consent page, and follows the redirect back to the
// game's loopback address. Any other address is simply fetched.
//
//   SignInBrowser URL
//
// Environment: KAVREL_BROWSER_USER and KAVREL_BROWSER_PASSWORD (the account),
// KAVREL_BROWSER_CHOICE ("allow", the default, or "deny"), KAVREL_BROWSER_LOG
// (a file that gets one line per address opened and its final status).
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

struct Address {
    std::string origin;  // scheme://host:port
    std::string target;  // path and query
};

bool split(const std::string& url, Address& out) {
    std::smatch m;
    static const std::regex form(R"(^(https?://[^/?#]+)([^#]*))");
    if (!std::regex_search(url, m, form)) return false;
    out.origin = m[1];
    out.target = m[2].length() ? std::string(m[2]) : "/";
    return true;
}

std::string unescapeHtml(std::string text) {
    const std::pair<const char*, const char*> entities[] = {{"&quot;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"},
                                                            {"&lt;", "<"},    {"&gt;", ">"},  {"&amp;", "&"}};
    for (const auto& e : entities) {
        size_t at = 0;
        while ((at = text.find(e.first, at)) != std::string::npos) {
            text.replace(at, std::strlen(e.first), e.second);
            at += std::strlen(e.second);
        }
    }
    return text;
}

std::string attribute(const std::string& tag, const char* name) {
    std::smatch m;
    std::regex pattern(std::string("\\b") + name + "=\"([^\"]*)\"");
    return std::regex_search(tag, m, pattern) ? unescapeHtml(m[1]) : std::string();
}

// The hidden fields of the page's sign-in form (a page may have others, such
// as a sign-out button in its header), and where it posts to.
bool readForm(const std::string& html, std::string& action, httplib::Params& fields) {
    size_t start = 0;
    std::string form;
    while ((start = html.find("<form", start)) != std::string::npos) {
        size_t end = html.find("</form>", start);
        form = html.substr(start, end == std::string::npos ? std::string::npos : end - start);
        action = attribute(form.substr(0, form.find('>')), "action");
        if (action.find("/oauth/authorize") != std::string::npos) break;
        start += 5;
    }
    if (start == std::string::npos) return false;
    static const std::regex input("<input[^>]*>");
    for (auto it = std::sregex_iterator(form.begin(), form.end(), input); it != std::sregex_iterator();
         ++it) {
        std::string tag = it->str();
        if (attribute(tag, "type") != "hidden") continue;
        fields.emplace(attribute(tag, "name"), attribute(tag, "value"));
    }
    return !action.empty();
}

class Browser {
public:
    explicit Browser(std::FILE* log) : log_(log) {}

    // Fetches url, following redirects and keeping cookies; the final page.
    httplib::Result get(std::string url, std::string& finalUrl) {
        for (int hop = 0; hop < 10; ++hop) {
            Address a;
            if (!split(url, a)) return httplib::Result(nullptr, httplib::Error::Unknown);
            httplib::Client client(a.origin);
            client.set_connection_timeout(5);
            client.set_read_timeout(10);
            auto res = client.Get(a.target.c_str(), cookieHeader());
            note(url, res);
            if (!res) return res;
            keepCookies(*res);
            if (res->status / 100 == 3 && res->has_header("Location")) {
                url = resolve(a, res->get_header_value("Location"));
                continue;
            }
            finalUrl = url;
            return res;
        }
        return httplib::Result(nullptr, httplib::Error::Unknown);
    }

    // Posts a form on the page at pageUrl; the answer, redirects followed.
    httplib::Result post(const std::string& pageUrl, const std::string& action, const httplib::Params& fields,
                         std::string& finalUrl) {
        Address a;
        split(pageUrl, a);
        std::string url = resolve(a, action);
        Address to;
        split(url, to);
        httplib::Client client(to.origin);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        auto res = client.Post(to.target.c_str(), cookieHeader(), fields);
        note(url, res);
        if (!res) return res;
        keepCookies(*res);
        if (res->status / 100 == 3 && res->has_header("Location"))
            return get(resolve(to, res->get_header_value("Location")), finalUrl);
        finalUrl = url;
        return res;
    }

private:
    static std::string resolve(const Address& base, const std::string& location) {
        if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return location;
        if (!location.empty() && location[0] == '/') return base.origin + location;
        return base.origin + "/" + location;
    }

    httplib::Headers cookieHeader() const {
        std::string text;
        for (const auto& c : cookies_) text += (text.empty() ? "" : "; ") + c.first + "=" + c.second;
        httplib::Headers headers;
        if (!text.empty()) headers.emplace("Cookie", text);
        return headers;
    }

    void keepCookies(const httplib::Response& res) {
        auto range = res.headers.equal_range("Set-Cookie");
        for (auto it = range.first; it != range.second; ++it) {
            std::string pair = it->second.substr(0, it->second.find(';'));
            size_t eq = pair.find('=');
            if (eq != std::string::npos) cookies_[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
    }

    void note(const std::string& url, const httplib::Result& res) {
        if (!log_) return;
        std::fprintf(log_, "%s %d\n", url.c_str(), res ? res->status : 0);
        std::fflush(log_);
    }

    std::FILE* log_;
    std::map<std::string, std::string> cookies_;
};

const char* env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: SignInBrowser URL\n");
        return 2;
    }
    std::FILE* log = nullptr;
    if (const char* path = std::getenv("KAVREL_BROWSER_LOG")) log = std::fopen(path, "a");
    Browser browser(log);
    std::string url = argv[1];
    std::string at;
    auto page = browser.get(url, at);
    if (!page) return 1;
    if (url.find("/oauth/authorize") == std::string::npos) return 0;

    // The sign-in page, unless a session cookie already led to the consent page.
    std::string action;
    httplib::Params fields;
    if (!readForm(page->body, action, fields)) return 1;
    if (fields.count("action") && fields.find("action")->second == "signin") {
        fields.emplace("name", env("KAVREL_BROWSER_USER", "ann"));
        fields.emplace("password", env("KAVREL_BROWSER_PASSWORD", ""));
        page = browser.post(at, action, fields, at);
        if (!page || page->status != 200) return 1;
        fields.clear();
        if (!readForm(page->body, action, fields)) return 1;
    }
    // The consent page: its buttons carry the choice.
    fields.emplace("action", env("KAVREL_BROWSER_CHOICE", "allow"));
    page = browser.post(at, action, fields, at);
    if (log) std::fclose(log);
    return page && page->status == 200 ? 0 : 1;
}
