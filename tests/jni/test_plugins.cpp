// The JNI plugins against Java SDK stand-ins in a real VM: requests reach
// Java with their values, answers come back from Java's own threads and
// reach the listener on the main thread in the next frame, and a plugin that
// is missing or throws fails each request that waits for an answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PluginListeners.h"
#include "TestJvm.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"
#include "platform/jni/JniGameServices.h"
#include "platform/jni/JniSocialNetwork.h"

namespace {

using jnitest::GamesListener;
using jnitest::Heard;
using jnitest::nextFrame;
using jnitest::SocialListener;

// Each test makes its own loader, plugins and listeners, while the VM and the main thread's queue
// are shared by them all. The listeners write what they are told into heard, which as a member
// outlives the plugins and listeners in the test bodies. Answers get there only through
// nextFrame(), so a test can look before and after it.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        jvm.clearOutput();
        nextFrame();  // nothing left over from an earlier test
    }
    void TearDown() override {
        EXPECT_FALSE(jvm.env()->ExceptionCheck());
        std::string out = jvm.output();
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
    // The loader must be the one the plugin was given: recorded calls are static state of the Java
    // class, and each loader has its own copy of that class.
    std::vector<std::string> javaCalls(jobject loader, const char* className) {
        std::vector<std::string> out;
        for (const std::u16string& call : jvm.strings(jvm.load(loader, className), "recordedCalls"))
            out.push_back(std::string(call.begin(), call.end()));  // the stand-ins record ASCII
        return out;
    }

    jnitest::TestJvm& jvm = jnitest::TestJvm::get();
    Heard heard;
};

TEST_F(PluginTest, SocialRequestsReachJavaAndItsAnswersTheMainThread) {
    jobject loader = jvm.newLoader(jnitest::classDir("plugins", "recording"));
    SocialListener listener(heard);
    platform::JniSocialNetwork social(jvm.vm(), loader);
    social.setListener(&listener);
    social.init();
    // Stops the test here, because without bound callbacks none of the answers expected below
    // could arrive.
    ASSERT_TRUE(social.callbacksBound());
    EXPECT_FALSE(social.isLoggedIn());
    EXPECT_EQ(social.getUserID(), "");  // Java null

    social.login({"public_profile", "user_friends"});
    // Checked before the frame runs: a listener called straight from Java's thread could already
    // have left a line here.
    EXPECT_TRUE(heard.lines.empty()) << "answers wait for the next frame";
    nextFrame();
    EXPECT_TRUE(social.isLoggedIn());
    EXPECT_EQ(social.getUserID(), "10001");

    // Java gets the parameters as one flat array of names and values, ordered by name and not as
    // written here. The record below shows four elements: fields, then "user,score" with its own
    // comma, then score and 2048. Post travels as 1.
    social.api("/app/scores", platform::GraphMethod::Post, {{"score", "2048"}, {"fields", "user,score"}},
               "post");
    social.requestPublishPermissions({"publish_actions"});
    platform::ShareInfo photo;
    photo.type = platform::ShareInfo::kPhoto;
    photo.title = "2048!";
    photo.imagePath = "/data/scoreshot.png";
    social.dialog(photo);
    // Left at its default type, which Java receives as 0; the photo above goes over as 2.
    platform::ShareInfo link;
    link.link = "https://example.org";
    social.dialog(link);
    social.logout();
    nextFrame();

    // The lines of both frames, as heard is not cleared in between. Login gives two, the user
    // before the result; api, the permission and each of the two dialogs give one, in the order
    // asked; logout gives none.
    const std::vector<std::string> expectedHeard = {
        "user 10001 Zo\xC3\xAB \xF0\x9F\xA6\x8A",
        "login 1 logged in",
        "api post {\"data\":[{\"score\":2048,\"user\":{\"name\":\"Zo\xC3\xAB\"}}]}",
        "permission 0 declined",
        "shared posted",
        "share cancelled",
    };
    EXPECT_EQ(heard.lines, expectedHeard);
    // Empty share fields are kept, so the spaces count: the photo has three between title and path
    // because two fields between them are empty, and the link's line ends in two for the same
    // reason.
    const std::vector<std::string> expectedCalls = {
        "init",
        "login [public_profile, user_friends]",
        "api /app/scores 1 [fields, user,score, score, 2048] post",
        "publish [publish_actions]",
        "share 2 2048!   /data/scoreshot.png",
        "share 0  https://example.org  ",
        "logout",
    };
    EXPECT_EQ(javaCalls(loader, "com.kavrel.game2048.plugins.SocialPlugin"), expectedCalls);
}

TEST_F(PluginTest, GameServicesRequestsAndAnswers) {
    jobject loader = jvm.newLoader(jnitest::classDir("plugins", "recording"));
    GamesListener listener(heard);
    platform::JniGameServices games(jvm.vm(), loader);
    // A second way out beside the listener: the sign-in answers with a status for the listener and
    // a code with text for this function, and both wait for the frame.
    games.setScriptingNotification(
        [&](int code, const std::string& text) { heard.add("script " + std::to_string(code) + " " + text); });
    games.init(&listener);
    ASSERT_TRUE(games.callbacksBound());
    EXPECT_FALSE(games.isSignedIn());
    games.beginUserInitiatedSignIn();
    // The state can be asked at once, with no frame in between; only the status sent to the
    // listener has to wait.
    EXPECT_TRUE(games.isSignedIn());
    // past 32 bits: the score travels as a Java long
    games.submitScore("CgkI_leaderboard", 5000000000L);
    games.showLeaderboard("CgkI_leaderboard");
    EXPECT_TRUE(heard.lines.empty());
    nextFrame();

    // The score comes back whole: cut to 32 bits, 5000000000 would read 705032704. Showing the
    // leaderboard adds no line.
    const std::vector<std::string> expectedHeard = {
        "status 1",
        "script 7 signed in \xE2\x9C\x93",
        "submitted CgkI_leaderboard 5000000000 101",
    };
    EXPECT_EQ(heard.lines, expectedHeard);
    const std::vector<std::string> expectedCalls = {"init", "signIn", "submit CgkI_leaderboard 5000000000",
                                                    "show CgkI_leaderboard"};
    EXPECT_EQ(javaCalls(loader, "com.kavrel.game2048.plugins.GameServicesPlugin"), expectedCalls);
}

// Requests that wait for an answer get a failed one when the plugin cannot
// answer; the rest are dropped. Missing classes and throwing methods alike.
TEST_F(PluginTest, APluginThatCannotAnswerFailsWhatWaitsForAnAnswer) {
    for (const char* variant : {"missing", "throwing"}) {
        SCOPED_TRACE(variant);
        // Both variants share heard, so the first one's lines would spoil the exact comparison of
        // the second.
        heard.lines.clear();
        jobject loader = jvm.newLoader(jnitest::classDir("plugins", variant));
        SocialListener socialListener(heard);
        platform::JniSocialNetwork social(jvm.vm(), loader);
        social.setListener(&socialListener);
        social.init();
        // Binding needs only the class and its native declarations, so it succeeds on the variant
        // whose methods throw and fails where the class is missing.
        EXPECT_EQ(social.callbacksBound(), std::string(variant) == "throwing");
        EXPECT_FALSE(social.isLoggedIn());
        EXPECT_EQ(social.getUserID(), "");
        social.login();
        social.api("/me", platform::GraphMethod::Get, {}, "me");
        social.requestPublishPermissions({"publish_actions"});
        social.dialog(platform::ShareInfo{});
        social.logout();
        social.cancelLogin();

        GamesListener gamesListener(heard);
        platform::JniGameServices games(jvm.vm(), loader);
        games.init(&gamesListener);
        EXPECT_FALSE(games.isSignedIn());
        games.beginUserInitiatedSignIn();
        games.submitScore("board", 1);
        games.showLeaderboard("board");
        // Failures wait for the frame like real answers, so a caller is not called back in the
        // middle of its own request.
        EXPECT_TRUE(heard.lines.empty());
        EXPECT_FALSE(jvm.env()->ExceptionCheck());
        nextFrame();

        // Login, api, permission and dialog get one failure each, with api's shaped as a JSON
        // error under its own tag. Logout and cancelLogin add nothing, and the game services'
        // calls together give a single status.
        const std::vector<std::string> expected = {
            "login 0 the social network is not available",
            "api me {\"error\":{\"message\":\"the social network is not available\"}}",
            "permission 0 the social network is not available",
            "share failed the social network is not available",
            "status 2",
        };
        EXPECT_EQ(heard.lines, expected);
    }
}

TEST_F(PluginTest, AnswersForAPluginThatIsGoneAreDropped) {
    jobject loader = jvm.newLoader(jnitest::classDir("plugins", "recording"));
    SocialListener first(heard);
    // Held by pointer so that it can be destroyed between Java's answer and the frame that would
    // deliver it.
    auto old = std::make_unique<platform::JniSocialNetwork>(jvm.vm(), loader);
    old->setListener(&first);
    old->init();
    old->login();  // answered on Java's thread, waiting for the next frame
    // The listener is still alive here, so an answer wrongly delivered would show up in heard.
    old.reset();
    nextFrame();
    EXPECT_TRUE(heard.lines.empty());

    // nor does a successor hear what its predecessor was answered
    auto older = std::make_unique<platform::JniSocialNetwork>(jvm.vm(), loader);
    older->setListener(&first);
    older->init();
    older->api("/me", platform::GraphMethod::Get, {}, "for the old one");
    // Kept apart from heard, so that a line shows which of the two plugins was answered.
    Heard secondHeard;
    SocialListener second(secondHeard);
    // Made and bound while the older one still exists, on the same loader and so the same Java
    // class. The answer already queued belongs to the older plugin and must not pass to this one.
    platform::JniSocialNetwork current(jvm.vm(), loader);
    current.setListener(&second);
    current.init();
    // Destroyed after its successor has bound its callbacks: the request below shows that this
    // leaves the successor's answers working.
    older.reset();
    nextFrame();
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_TRUE(secondHeard.lines.empty());

    current.api("/me", platform::GraphMethod::Get, {}, "mine");
    nextFrame();
    ASSERT_EQ(secondHeard.lines.size(), 1u);
    // rfind with position 0 tests for a prefix: the tag shows whose answer it is, and the reply's
    // body is left open.
    EXPECT_EQ(secondHeard.lines[0].rfind("api mine ", 0), 0u) << secondHeard.lines[0];
}

}  // namespace
