// The signature trace line: the compiler's name for the function, spelled
// the same whichever compiler built it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace logcalltest {

class Traced {
public:
    static bool isReady() {
        KAVREL_LOG_CALL();
        return true;
    }
    virtual ~Traced() = default;
    virtual void submit(const std::string& board, int score) const {
        KAVREL_LOG_CALL_F(": %s = %d.", board.c_str(), score);
    }
    void hide(Traced* dialog) { KAVREL_LOG_CALL(); (void)dialog; }
};

}  // namespace logcalltest

namespace {

class LogCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink_ = engine::addLogSink([this](const std::string& line) { lines_.push_back(line); });
    }
    void TearDown() override { engine::removeLogSink(sink_); }
    int sink_ = 0;
    std::vector<std::string> lines_;
};

TEST_F(LogCallTest, LinesCarryTheFullSignature) {
    logcalltest::Traced traced;
    logcalltest::Traced::isReady();
    traced.submit("high_score", 2048);
    traced.hide(&traced);
    const std::vector<std::string> expected = {
        "static bool logcalltest::Traced::isReady().",
        "virtual void logcalltest::Traced::submit(const std::string&, int) const: high_score = 2048.",
        "void logcalltest::Traced::hide(logcalltest::Traced*).",
    };
    EXPECT_EQ(lines_, expected);
}

TEST(CallSignature, ClangSpellingComesOutAsGccSpellsIt) {
    struct Case {
        const char* pretty;
        const char* expected;
    };
    const Case cases[] = {
        {"void kavrel2048::PlayServiceHandler::submitScore(const std::string &, int)",
         "void kavrel2048::PlayServiceHandler::submitScore(const std::string&, int)"},
        {"void kavrel2048::DialogManager::hideDialog(kavrel2048::BaseDialog *)",
         "void kavrel2048::DialogManager::hideDialog(kavrel2048::BaseDialog*)"},
        {"static kavrel2048::Tutorial *kavrel2048::Tutorial::node(int)", "static kavrel2048::Tutorial* kavrel2048::Tutorial::node(int)"},
        {"const std::string &k::T::name(char **, int &&) const", "const std::string& k::T::name(char**, int&&) const"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::callSignature(c.pretty), c.expected);
}

}  // namespace
