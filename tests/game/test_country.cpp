// The country lookup against a local server standing in for the geolocation
// service: which answers store a country, which leave the earlier one, and
// what the request looks like.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Setting.h"
#include "engine/backend/curl/CurlHttpTransport.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "platform/AppConfig.h"
#include "support/GameFixture.h"

namespace {

using namespace std::chrono_literals;

// Sends what was meant for the configured service address to the local
// server instead: the address is read once per process, so the test cannot
// point it elsewhere by the environment.
class RedirectTransport : public engine::HttpTransport {
public:
    RedirectTransport(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
    // Keeps the request as the game made it, then sends a copy whose address may be swapped. The
    // lock covers just the note in seen_, because a transfer can take seconds and seen() would
    // otherwise wait for it.
    engine::HttpResult perform(const engine::HttpRequest& request, const engine::HttpTimeouts& timeouts,
                               const std::atomic<bool>& stop) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_ = request;
        }
        engine::HttpRequest copy = request;
        // Compares the start of the address but replaces the whole of it, so a path or query after
        // the configured part is dropped. An address that starts otherwise goes out unchanged.
        if (copy.url.compare(0, from_.size(), from_) == 0) copy.url = to_;
        return wire_.perform(copy, timeouts, stop);
    }
    engine::HttpRequest seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::string from_, to_;
    engine::CurlHttpTransport wire_;
    std::mutex mutex_;
    engine::HttpRequest seen_;
};

class CountryLookup : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        testsupport::EngineFixture::SetUp();
        // The handler runs on a server thread while answer() is called from the test, so both take
        // mutex_ before touching the reply.
        server_.Get("/json/", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            contentType_ = req.get_header_value("Content-Type");
            res.status = status_;
            res.set_content(body_, "application/json");
        });
        // Binding comes before the thread and the transport: the port is picked here, and the
        // address given to RedirectTransport is built from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        transport_ = std::make_shared<RedirectTransport>(
            platform::AppConfig::get().geoUrl, "http://127.0.0.1:" + std::to_string(port_) + "/json/");
        engine::HttpClient::getInstance()->setTransport(transport_);
    }
    void TearDown() override {
        engine::HttpClient::getInstance()->shutdown();
        engine::HttpClient::getInstance()->setTransport(nullptr);
        while (!server_.is_running() && thread_.joinable()) std::this_thread::yield();
        // In httplib stop() has no effect until the server runs, so the wait above comes first;
        // otherwise the listen loop could start afterwards and join() would hang. If SetUp failed
        // before starting the thread, joinable() is false and both the wait and the join are
        // skipped.
        server_.stop();
        if (thread_.joinable()) thread_.join();
        testsupport::EngineFixture::TearDown();
    }

    void answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        body_ = body;
    }
    // Runs one lookup, as the player turned it on, through to its reply on
    // the main thread.
    void lookUp() {
        engine::Settings::getInstance()->setBoolForKey("KEY_GEO_LOOKUP", true);
        Setting::getInstance()->getCountry();
        frame();  // the request leaves on a worker
        ASSERT_TRUE(engine::HttpClient::getInstance()->waitForIdle(30s)) << "the lookup never finished";
        frame();  // the reply is handled on the main thread
    }
    static std::string stored() {
        return engine::Settings::getInstance()->getStringForKey("KEY_MY_COUNTRY", "");
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::shared_ptr<RedirectTransport> transport_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    std::string contentType_;
};

struct Answer {
    const char* what;
    int status;
    std::string body;
    const char* stored;  // after an earlier lookup stored "Narnia"
};

TEST_F(CountryLookup, OnlyATextCountryInAGoodReplyReplacesTheStoredOne) {
    const Answer answers[] = {
        {"text country", 200, R"({"country":"Vietnam","city":"Hanoi"})", "Vietnam"},
        {"no country", 200, R"({"city":"Hanoi"})", "Narnia"},
        {"server error", 500, R"({"country":"Vietnam"})", "Narnia"},
        {"not JSON", 200, "<html>busy</html>", "Narnia"},
        {"number country", 200, R"({"country":84})", "Narnia"},
        {"null country", 200, R"({"country":null})", "Narnia"},
        {"array reply", 200, R"(["country","Vietnam"])", "Narnia"},
        {"empty body", 200, "", "Narnia"},
        {"deeply nested", 200,
         R"({"country":"Vietnam","x":)" + std::string(500, '[') + std::string(500, ']') + "}", "Narnia"},
        {"far too long", 200, R"({"country":"Vietnam","pad":")" + std::string(200 * 1024, ' ') + "\"}",
         "Narnia"},
        {"megabytes of brackets", 200, std::string(2u << 20, '['), "Narnia"},
    };
    // The earlier country is put back in each round; without that the Vietnam stored by the first
    // case would still be there in the second, which expects Narnia. The nested and padded bodies
    // are well-formed JSON with a country in them (500 levels deep, or 200 * 1024 = 204800 spaces
    // of padding), so it is not a syntax error that has them refused.
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        engine::Settings::getInstance()->setStringForKey("KEY_MY_COUNTRY", "Narnia");
        answer(a.status, a.body);
        lookUp();
        EXPECT_EQ(stored(), a.stored);
    }
}

TEST_F(CountryLookup, AsksWithTheJsonHeaderAndKeepsTheAnswerAcrossRestarts) {
    // The raw string keeps the backslash, so the parser gets the escape for U+00F4 and has to turn
    // it into the two UTF-8 bytes C3 B4 checked at the end.
    answer(200, R"({"country":"C\u00f4te d'Ivoire"})");
    lookUp();
    engine::HttpRequest seen = transport_->seen();
    EXPECT_EQ(seen.method, engine::HttpMethod::Get);
    // seen() holds the address from before the redirect, hence the configured one and not the
    // local port.
    EXPECT_EQ(seen.url, platform::AppConfig::get().geoUrl);
    EXPECT_EQ(seen.tag, "GET_COUNTRY");
    EXPECT_EQ(seen.headers, std::vector<std::string>{"Content-Type:application/json; charset=utf-8"});
    EXPECT_EQ(contentType_, "application/json; charset=utf-8");

    engine::Settings::getInstance()->resetForTests();
    EXPECT_EQ(stored(), "C\xC3\xB4te d'Ivoire");
}

TEST_F(CountryLookup, AHostileBodyThatGotThroughIsOnlyLogged) {
    // Whatever the wire lets through, the handler itself must survive it.
    engine::Settings::getInstance()->setStringForKey("KEY_MY_COUNTRY", "Narnia");
    for (const std::string& body : {std::string(2u << 20, '['), std::string(2u << 20, '{')}) {
        engine::HttpResponse response;
        // Status and success flag are both good, so the body alone has to make the handler keep
        // Narnia.
        response.statusCode = 200;
        response.succeeded = true;
        response.body = body;
        Setting::getInstance()->cbHttpRequest(engine::HttpClient::getInstance(), &response);
        EXPECT_EQ(stored(), "Narnia");
    }
}

// Unless someone chose the lookup, no request leaves: the locale tells, and
// a country an earlier lookup stored is not sent on.
TEST_F(CountryLookup, UnchosenTheLocaleGivesTheCountryAndNothingIsAsked) {
    ASSERT_FALSE(platform::AppConfig::get().geoLookup) << "the tests run without KAVREL_GEO_URL";
    answer(200, R"({"country":"Vietnam"})");
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved ? saved : "";
    for (const char* locale : {"de_AT.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        ::setenv("LC_ALL", locale, 1);
        engine::Settings::getInstance()->setStringForKey("KEY_MY_COUNTRY", "Narnia");
        Setting::getInstance()->getCountry();
        frame();
        ASSERT_TRUE(engine::HttpClient::getInstance()->waitForIdle(30s));
        frame();
        EXPECT_EQ(stored(), std::string(locale) == "C" ? "" : "AT");
        EXPECT_TRUE(transport_->seen().url.empty()) << "asked " << transport_->seen().url;
    }
    if (saved)
        ::setenv("LC_ALL", before.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST(CountryFromLocale, TakesTheTerritoryOfTheLocaleTheCLibraryWouldUse) {
    using Env = std::map<std::string, std::string>;
    const struct {
        Env env;
        const char* country;
    } cases[] = {
        {{{"LANG", "de_AT.UTF-8"}}, "AT"},
        {{{"LANG", "pt_BR"}}, "BR"},
        {{{"LANG", "sr_RS@latin"}}, "RS"},
        {{{"LANG", "es_419.UTF-8"}}, "419"},
        {{{"LANG", "ca_es.utf8"}}, "ES"},
        {{{"LC_MESSAGES", "fr_CA.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, "CA"},
        {{{"LC_ALL", "nl_BE.UTF-8"}, {"LC_MESSAGES", "fr_CA.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, "BE"},
        // An empty one counts as unset; a set one without a territory decides.
        {{{"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}}, "GB"},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, ""},
        {{{"LANG", "POSIX"}}, ""},
        {{{"LANG", "en"}}, ""},
        {{{"LANG", "en_"}}, ""},
        {{{"LANG", "en_G1.UTF-8"}}, ""},
        {{{"LANG", "en_GBR"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [name, value] : c.env) trace += name + "=" + value + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(Setting::countryFromLocale([&](const char* name) -> const char* {
                      auto it = c.env.find(name);
                      return it == c.env.end() ? nullptr : it->second.c_str();
                  }),
                  c.country);
    }
}

TEST_F(CountryLookup, NoReplyAtAllIsOnlyLogged) {
    engine::Settings::getInstance()->setStringForKey("KEY_MY_COUNTRY", "Narnia");
    Setting::getInstance()->cbHttpRequest(engine::HttpClient::getInstance(), nullptr);
    EXPECT_EQ(stored(), "Narnia");
}

}  // namespace
