// The signature trace line: the compiler's name for the function, spelled
// the same whichever compiler built it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace logcalltest {

// Offers one function for each part of a signature that matters: static, virtual, const, a
// reference, a pointer and several integer types. The expected strings below repeat these
// declarations, so a change to one needs a change to the other.
class Traced {
public:
    static bool isReady() {
        KAVREL_LOG_CALL();
        return true;
    }
    virtual ~Traced() = default;
    // The formatted text follows the signature directly, so the format brings its own colon and
    // full stop. The plain macro ends the line with a full stop by itself.
    virtual void submit(const std::string& board, int score) const {
        KAVREL_LOG_CALL_F(": %s = %d.", board.c_str(), score);
    }
    void hide(Traced* /*dialog*/) { KAVREL_LOG_CALL(); }
    // These integer types are the ones compilers spell differently; gcc writes the first as "long
    // unsigned int".
    static void wait(unsigned long /*ms*/, short /*tries*/, long long /*until*/) { KAVREL_LOG_CALL(); }
};

}  // namespace logcalltest

namespace {

class LogCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink_ = engine::addLogSink([this](const std::string& line) { lines_.push_back(line); });
    }
    // The sink captures this fixture and has to go before the fixture does.
    void TearDown() override { engine::removeLogSink(sink_); }
    int sink_ = 0;
    std::vector<std::string> lines_;
};

TEST_F(LogCallTest, LinesCarryTheFullSignature) {
    logcalltest::Traced traced;
    logcalltest::Traced::isReady();
    traced.submit("high_score", 2048);
    traced.hide(&traced);
    logcalltest::Traced::wait(1, 2, 3);
    // Listed in the order of the calls above, since comparing whole vectors checks order and
    // number as well as text. Parameter names do not appear, only their types.
    const std::vector<std::string> expected = {
        "static bool logcalltest::Traced::isReady().",
        "virtual void logcalltest::Traced::submit(const std::string&, int) const: high_score = 2048.",
        "void logcalltest::Traced::hide(logcalltest::Traced*).",
        "static void logcalltest::Traced::wait(unsigned long, short, long long).",
    };
    EXPECT_EQ(lines_, expected);
}

TEST(TraceLines, AreMadeOnlyWhileSomeoneHearsThem) {
    engine::setLogToStderr(false);
    EXPECT_FALSE(engine::traceHeard());
    std::vector<std::string> heard;
    int sink = engine::addLogSink([&](const std::string& line) { heard.push_back(line); });
    EXPECT_TRUE(engine::traceHeard());
    logcalltest::Traced::isReady();
    engine::removeLogSink(sink);
    EXPECT_FALSE(engine::traceHeard());
    logcalltest::Traced::isReady();
    EXPECT_EQ(heard, std::vector<std::string>{"static bool logcalltest::Traced::isReady()."});

    engine::setLogToStderr(true);
    engine::setStderrLevel(engine::LogLevel::Debug);
    EXPECT_TRUE(engine::traceHeard()) << "--verbose";
    engine::setStderrLevel(engine::LogLevel::Warning);
    EXPECT_FALSE(engine::traceHeard());
    engine::setLogToStderr(false);
}

// Feeds in fixed spellings, so both compilers' forms are checked whichever one builds the test.
TEST(CallSignature, GccAndClangSpellingsComeOutTheSame) {
    struct Case {
        const char* pretty;
        const char* expected;
    };
    // Two kinds of difference are covered. Spacing: "BaseDialog *" becomes "BaseDialog*". Integer
    // words: "long unsigned int" becomes "unsigned long", while a lone "unsigned int" stays.
    // Replacement must respect word boundaries, or "long intValue" and "k::long_int" would be
    // damaged.
    const Case cases[] = {
        {"void kavrel2048::PlayServiceHandler::submitScore(const std::string &, int)",
         "void kavrel2048::PlayServiceHandler::submitScore(const std::string&, int)"},
        {"void kavrel2048::DialogManager::hideDialog(kavrel2048::BaseDialog *)",
         "void kavrel2048::DialogManager::hideDialog(kavrel2048::BaseDialog*)"},
        {"static kavrel2048::Tutorial *kavrel2048::Tutorial::node(int)",
         "static kavrel2048::Tutorial* kavrel2048::Tutorial::node(int)"},
        {"const std::string &k::T::name(char **, int &&) const",
         "const std::string& k::T::name(char**, int&&) const"},
        // gcc's integer names, as clang writes them; names that only contain them stay.
        {"virtual void k::P::on(const std::string&, long int, bool)",
         "virtual void k::P::on(const std::string&, long, bool)"},
        {"long unsigned int k::f(short int, short unsigned int*)",
         "unsigned long k::f(short, unsigned short*)"},
        {"void k::f(long long int, long long unsigned int&)", "void k::f(long long, unsigned long long&)"},
        {"void k::f(unsigned int, k::belong int_, k::long_int)",
         "void k::f(unsigned int, k::belong int_, k::long_int)"},
        {"void k::f(long intValue)", "void k::f(long intValue)"},
        {"void k::D::load(const std::function<void(const std::__cxx11::basic_string<char>&)>&)",
         "void k::D::load(const std::function<void(const std::string&)>&)"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::callSignature(c.pretty), c.expected);
}

}  // namespace
