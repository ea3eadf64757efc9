// The configuration that points the game at its servers: environment
// values override the defaults only when they are usable.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "platform/AppConfig.h"

namespace {

TEST(AppConfig, EnvironmentOverridesOnlyWithUsableValues) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string feedbackUrl;
        std::string packageId;
        std::string geoUrl;
        bool geoLookup;  // asked of geoUrl: only a usable KAVREL_GEO_URL turns it on
    };
#ifdef KAVREL_DEFAULT_GEO_LOOKUP
    const bool byDefault = true;
#else
    const bool byDefault = false;
#endif
    const std::string defFeedback = "http://127.0.0.1:8765";
    const std::string defPackage = "com.kavrel.game2048";
    const std::string defGeo = "https://ipapi.co/json/";
    const std::vector<Case> cases = {
        {"nothing set", {}, defFeedback, defPackage, defGeo, byDefault},
        {"all set",
         {{"KAVREL_FEEDBACK_URL", "http://127.0.0.1:9000"},
          {"KAVREL_PACKAGE_ID", "org.test.app"},
          {"KAVREL_GEO_URL", "https://geo.test/json"}},
         "http://127.0.0.1:9000",
         "org.test.app",
         "https://geo.test/json",
         true},
        {"trailing slash dropped",
         {{"KAVREL_FEEDBACK_URL", "http://127.0.0.1:9000/"}},
         "http://127.0.0.1:9000",
         defPackage,
         defGeo,
         byDefault},
        {"not http",
         {{"KAVREL_FEEDBACK_URL", "ftp://127.0.0.1"}, {"KAVREL_GEO_URL", "ipapi.co/json"}},
         defFeedback,
         defPackage,
         defGeo,
         byDefault},
        {"empty values",
         {{"KAVREL_FEEDBACK_URL", ""}, {"KAVREL_PACKAGE_ID", ""}},
         defFeedback,
         defPackage,
         defGeo,
         byDefault},
        {"package id with a blank",
         {{"KAVREL_PACKAGE_ID", "com.kavrel game"}},
         defFeedback,
         defPackage,
         defGeo,
         byDefault},
    };
    engine::setLogToStderr(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::AppConfig config = platform::AppConfig::load([&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(config.feedbackUrl, c.feedbackUrl);
        EXPECT_EQ(config.packageId, c.packageId);
        EXPECT_EQ(config.geoUrl, c.geoUrl);
        EXPECT_EQ(config.geoLookup, c.geoLookup);
        EXPECT_EQ(config.storeUrl, "https://play.google.com/store/apps/developer?id=Kavrel");
    }
    engine::setLogToStderr(true);
}

// The expected default follows the build's macro, so the same table holds for both kinds of build.
// "1", "true" and "yes" switch offline on, "0", "false" and "no" switch it off, and "maybe" or an
// empty value falls back to the default.
TEST(AppConfig, OfflineFollowsKavrelOfflineOverTheBuildDefault) {
#ifdef KAVREL_DEFAULT_OFFLINE
    const bool byDefault = true;
#else
    const bool byDefault = false;
#endif
    struct Case {
        const char* value;  // nullptr: unset
        bool offline;
    };
    const Case cases[] = {{nullptr, byDefault}, {"1", true},          {"true", true},
                          {"yes", true},        {"0", false},         {"false", false},
                          {"no", false},        {"maybe", byDefault}, {"", byDefault}};
    engine::setLogToStderr(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        platform::AppConfig config = platform::AppConfig::load([&c](const char* name) -> const char* {
            // Every other variable reads as unset, so the result depends on this one alone.
            return std::string(name) == "KAVREL_OFFLINE" ? c.value : nullptr;
        });
        EXPECT_EQ(config.offline, c.offline);
    }
    engine::setLogToStderr(true);
}

}  // namespace
