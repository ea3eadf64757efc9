// The state report stays valid JSON whatever numbers the game holds.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <limits>

#include "MainPlayScene.h"
#include "app/StateReport.h"
#include "engine/files/Settings.h"
#include "support/GameFixture.h"

namespace {

class StateReport : public testsupport::GameFixture {};

TEST_F(StateReport, NumbersJsonCannotHoldAreWrittenAsNull) {
    launch();
    const struct {
        const char* what;
        float value;
    } cases[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
        {"infinity", std::numeric_limits<float>::infinity()},
        {"minus infinity", -std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        play()->session.playTime = c.value;
        engine::Settings::getInstance()->setFloatForKey("key_playtime", c.value);
        const std::string json = app::buildStateJson(app::ReportSources());
        rapidjson::Document doc;
        doc.Parse(json.c_str(), json.size());
        ASSERT_FALSE(doc.HasParseError()) << json;
        EXPECT_TRUE(doc["game"]["playTime"].IsNull());
        EXPECT_TRUE(doc["settings"]["key_playtime"].IsNull());
        EXPECT_EQ(doc["game"]["score"].GetInt(), play()->session.board.score);  // the rest is still there
    }
    play()->session.playTime = 12.5f;
    const std::string json = app::buildStateJson(app::ReportSources());
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    ASSERT_FALSE(doc.HasParseError()) << json;
    EXPECT_EQ(doc["game"]["playTime"].GetDouble(), 12.5);
}

}  // namespace
