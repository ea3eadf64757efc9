// The online half against recording plugins: the friends' scores reply and
// the best score, score posts and the publish permission, logins from the
// menu and the ranking page with their waiting dialogs, the friends' ranking
// screen, the high-score page and its share, and the leaderboard.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Context.h"
#include "DialogManager.h"
#include "FacebookHandler.h"
#include "FriendManager.h"
#include "FriendNode.h"
#include "FriendRankingScreen.h"
#include "GameApplication.h"
#include "HighScoreNode.h"
#include "MenuDialog.h"
#include "MenuNode.h"
#include "PlayServiceHandler.h"
#include "PlayTestSupport.h"
#include "RankingNode.h"
#include "ScoreScene.h"
#include "WaitingDialog.h"
#include "app/SessionRecorder.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Device.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/Layout.h"
#include "engine/ui/ListView.h"
#include "engine/ui/PageView.h"
#include "platform/AppConfig.h"
#include "platform/HttpText.h"
#include "platform/RecordingGameServices.h"
#include "platform/RecordingSocialNetwork.h"

namespace {

using kavrel2048::FacebookHandler;
using kavrel2048::FriendInfo;
using kavrel2048::FriendManager;
using platform::RecordingSocialNetwork;

// The player's own id. A row of a scores reply carrying it is taken as the own record, and one
// reply further down spells it out as "1001", so both must change together.
const std::string kMe = "1001";

// Every debug line written while it exists.
class LogLines {
public:
    // The sink captures this, so the object has to stay where it was built for as long as it is
    // registered.
    LogLines() {
        id_ = engine::addLogSink([this](const std::string& line) { lines_.push_back(line); });
    }
    // Unregisters before lines_ is destroyed; a line logged later would otherwise be pushed into a
    // dead vector.
    ~LogLines() { engine::removeLogSink(id_); }
    // Compares whole lines, so an expected text must match to the last full stop.
    bool has(const std::string& line) const {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    int id_ = 0;
    std::vector<std::string> lines_;
};

// The scores edge belongs to the app, so the path is built from the configured app id, while posts
// go to /me/scores.
std::string scoresPath() { return platform::AppConfig::get().fbAppId + "/scores"; }

class Online : public playtest::PlayTest {
protected:
    // The recorders are made current before launch(), so that whatever the starting game asks of
    // the plugins already reaches them. The friend list is a singleton and may hold records of an
    // earlier test. clearShown() comes last, so message boxes and other records of the start do
    // not enter the counts.
    void SetUp() override {
        playtest::PlayTest::SetUp();
        kavrel2048::Context::getInstance()->initLoader();
        platform::SocialNetwork::setCurrent(&network_);
        platform::GameServicesPlugin::setCurrent(&services_);
        platform::ServicesKit::setCurrent(&services_);
        FriendManager::getInstance()->clear();
        launch();
        testsupport::headless::recorded().clearShown();
    }
    // Dialogs are closed first, because closing needs game time and so a game that still runs. The
    // plugin pointers are reset at the end, since the recorders are members of this fixture and
    // are destroyed with it.
    void TearDown() override {
        closeDialogs();
        FriendManager::getInstance()->clear();
        playtest::PlayTest::TearDown();
        platform::SocialNetwork::setCurrent(nullptr);
        platform::GameServicesPlugin::setCurrent(nullptr);
        platform::ServicesKit::setCurrent(nullptr);
    }

    // The dialog manager outlives the test: leave its stack empty.
    void closeDialogs() {
        // Held by reference and read again in each round: the loop depends on it following the
        // manager's stack as dialogs leave it.
        const auto& open = kavrel2048::DialogManager::getInstance()->getDialogs();
        // At most four rounds, so a dialog that refuses to close cannot hang the teardown. The
        // half second lets the hidden dialog finish closing before the next one is looked at.
        for (int i = 0; i < 4 && !open.empty(); ++i) {
            open.back()->hide();
            step(0.5);
        }
    }
    // Lists the stack with the topmost dialog last. Only the waiting dialog is told apart; an open
    // menu appears as "other".
    std::vector<std::string> dialogNames() const {
        std::vector<std::string> names;
        for (kavrel2048::BaseDialog* d : kavrel2048::DialogManager::getInstance()->getDialogs())
            names.push_back(dynamic_cast<kavrel2048::WaitingDialog*>(d) ? "WaitingDialog" : "other");
        return names;
    }

    // Brings the player online with a given stored best. The setting is written before login(),
    // because the own record takes its score from it: loggedIn(300) gives a record that posts
    // "300". The calls are cleared at the end, so a test counts only what happens after the login.
    void loggedIn(int best = 0) {
        engine::Settings::getInstance()->setIntegerForKey("key_bbb", best);
        network_.setLoggedIn(true, kMe);
        FacebookHandler::getInstance()->login();
        network_.clearCalls();
    }

    // Returns copies, so the result stays usable after clearCalls(). The tag separates score
    // requests from score posts, which share one call list.
    std::vector<RecordingSocialNetwork::ApiCall> callsTagged(const std::string& tag) const {
        std::vector<RecordingSocialNetwork::ApiCall> out;
        for (const auto& call : network_.apiCalls())
            if (call.tag == tag) out.push_back(call);
        return out;
    }

    // Presses and releases at the same point with no frame in between, so it cannot be taken for a
    // drag.
    void tapAt(const engine::Vec2& p, int id = 5) {
        input()->touchDown(id, p);
        input()->touchUp(id, p);
    }
    // Sends a real touch to the middle of the node, so the button's own hit test and the dialogs'
    // touch order take part. A failed ASSERT leaves only this helper, not the calling test.
    void tap(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->isVisible());
        engine::Size size = node->getContentSize();
        // The middle is given in the node's own coordinates, for example (50, 20) for a node of
        // 100 by 40, and then converted, so position and scale of the parents are accounted for.
        tapAt(node->convertToWorldSpace(engine::Vec2(size.width / 2.f, size.height / 2.f)));
    }

    // Opens the menu through the play scene's own click handler and lets 0.4 s pass, so that its
    // pages are in place and can be tapped.
    kavrel2048::MenuDialog* openMenu() {
        play()->cbMenuClick();
        step(0.4);
        return play()->menuDialog;
    }
    // Each page view item is a layout with the page among its children. Gives null when the index
    // has no item or the item holds no T, so a wrong page order shows up as a null page.
    template <class T>
    T* page(kavrel2048::MenuDialog* menu, int index) const {
        engine::ui::Layout* holder = menu->getPageView()->getItem(index);
        if (!holder) return nullptr;
        for (engine::Node* child : holder->getChildren())
            if (auto* p = dynamic_cast<T*>(child)) return p;
        return nullptr;
    }
    // Looks only at the first child of the running scene. Null means that another scene, such as
    // the game itself, is on top.
    kavrel2048::FriendRankingScreen* rankingOnTop() const {
        engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
        if (!scene || scene->getChildren().empty()) return nullptr;
        return dynamic_cast<kavrel2048::FriendRankingScreen*>(scene->getChildren().front());
    }

    // A new fixture object is built for each test, so both recorders start empty. SetUp registers
    // their addresses, so they must not be replaced by other objects while a test runs.
    RecordingSocialNetwork network_;
    platform::RecordingGameServices services_;
};

// --- the friends' scores reply ----------------------------------------------

TEST_F(Online, ScoresReplyRanksTheRowsAndPostsTheHigherOfTheTwoBestScores) {
    // ownRow is the player's score in the reply and storedBest the one in the settings. The higher
    // wins on both sides: 500 against 800 gives 800, 900 against 800 gives 900.
    struct Case {
        int ownRow;
        int storedBest;
        int expectedBest;
    };
    const Case cases[] = {{500, 800, 800}, {900, 800, 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownRow);
        // Cleared before the login, so that the own record is made anew and neither names nor
        // scores of the previous case carry over.
        FriendManager::getInstance()->clear();
        loggedIn(c.storedBest);
        // Eight rows, of which three count: Ann, Pat and Text Score. The others lack a name, an id
        // or a user, or are no objects at all. Three of them carry 9999, which would take first
        // place if such a row slipped in.
        std::string reply = R"({"data": [
            {"user": {"id": "2002", "name": "Ann"}, "score": 650, "application": {"id": "x"}},
            {"user": {"id": ")" +
                            kMe + R"(", "name": "Pat"}, "score": )" + std::to_string(c.ownRow) + R"(},
            {"user": {"id": "3003", "name": "Text Score"}, "score": "700"},
            {"user": {"id": "4004", "name": ""}, "score": 9999},
            {"user": {"name": "No Id"}, "score": 9999},
            null, 17, {"score": 9999}
        ]})";
        network_.reply(FacebookHandler::kTagGetScores, reply);

        // The setting follows the reply only upwards: it stays at 800 in the first case and is
        // raised to 900 in the second.
        EXPECT_EQ(engine::Settings::getInstance()->getIntegerForKey("key_bbb"), c.expectedBest);
        std::vector<FriendInfo*> friends = FriendManager::getInstance()->getFriends();
        ASSERT_EQ(friends.size(), 3u) << "rows without id or name are skipped";
        EXPECT_EQ(friends[0]->getId(), kMe);
        EXPECT_EQ(friends[0]->getName(), "Pat") << "the reply's name replaces \"Me\"";
        // Ranking is by descending score, after the own row has been raised to the better value:
        // 800 or 900, then 650, then 0. Read as a number, "700" would have put Text Score ahead of
        // Ann.
        EXPECT_EQ(friends[0]->getScore(), c.expectedBest);
        EXPECT_EQ(friends[1]->getName(), "Ann");
        EXPECT_EQ(friends[2]->getName(), "Text Score");
        EXPECT_EQ(friends[2]->getScore(), 0) << "a score given as text counts as 0";

        // One post is due in both cases, even when the reply already held the higher score, as
        // with 900.
        auto posts = callsTagged(FacebookHandler::kTagPostScore);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].path, "/me/scores");
        EXPECT_EQ(posts[0].method, platform::GraphMethod::Post);
        EXPECT_EQ(posts[0].params, (platform::GraphParams{{"score", std::to_string(c.expectedBest)}}));
        network_.clearCalls();
    }
}

// A best the solver made stays on this machine: the reply raises the
// stored best as ever, and what goes out is the best of the hand's games.
TEST_F(Online, OnceTheSolverHasPlayedTheScoresReplyPostsTheHandsBest) {
    struct Case {
        int ownRow;
        int expectedPost;
    };
    const Case cases[] = {{500, 900}, {1200, 1200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownRow);
        FriendManager::getInstance()->clear();
        loggedIn(8000);
        engine::Settings::getInstance()->setIntegerForKey("key_bbb_hand", 900);
        network_.reply(FacebookHandler::kTagGetScores, R"({"data": [{"user": {"id": ")" + std::string(kMe) +
                                                           R"(", "name": "Pat"}, "score": )" +
                                                           std::to_string(c.ownRow) + "}]}");
        EXPECT_EQ(engine::Settings::getInstance()->getIntegerForKey("key_bbb"), 8000);
        auto posts = callsTagged(FacebookHandler::kTagPostScore);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].params, (platform::GraphParams{{"score", std::to_string(c.expectedPost)}}));
        network_.clearCalls();
        engine::Settings::getInstance()->setIntegerForKey("key_bbb_hand", -1);
    }
}

// The own row made at login, and the post every new game's start sends,
// carry the hand's best, not a best of the solver's.
TEST_F(Online, OnceTheSolverHasPlayedTheOwnRecordHoldsTheHandsBest) {
    engine::Settings::getInstance()->setIntegerForKey("key_bbb_hand", 900);
    loggedIn(8000);
    ASSERT_NE(FriendManager::getInstance()->getMe(), nullptr);
    EXPECT_EQ(FriendManager::getInstance()->getMe()->getScore(), 900);
    play()->SetBestScore(8000);
    auto posts = callsTagged(FacebookHandler::kTagPostScore);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].params, (platform::GraphParams{{"score", "900"}}));
}

// A second reply for a known id updates the same record. The name is taken over, but of 650 and 10
// the higher score stays.
TEST_F(Online, AScoreIsNeverLoweredByALaterReply) {
    loggedIn(0);
    network_.reply(FacebookHandler::kTagGetScores,
                   R"({"data":[{"user":{"id":"2002","name":"Ann"},"score":650}]})");
    network_.reply(FacebookHandler::kTagGetScores,
                   R"({"data":[{"user":{"id":"2002","name":"Ann B"},"score":10}]})");
    // The own record has a score of 0 here, so Ann is the first in the ranking.
    FriendInfo* ann = FriendManager::getInstance()->getFriends()[0];
    EXPECT_EQ(ann->getScore(), 650);
    EXPECT_EQ(ann->getName(), "Ann B");
}

// The friend's 5000 is well above the own 300, so it is whose record it is, not the score, that
// decides whether submit() posts.
TEST_F(Online, OnlyThePlayersOwnRecordIsPosted) {
    loggedIn(300);
    FriendInfo friendRecord("2002", "Ann", 5000);
    FacebookHandler::getInstance()->submit(&friendRecord);
    EXPECT_TRUE(network_.apiCalls().empty());
    FacebookHandler::getInstance()->submit(FriendManager::getInstance()->getMe());
    ASSERT_EQ(network_.apiCalls().size(), 1u);
    EXPECT_EQ(network_.apiCalls()[0].params.at("score"), "300");
}

// The replies mix a plain success with an error object, text that is no JSON and a success given
// as text. The 403 error leads to the request; the later replies must not repeat it.
TEST_F(Online, FailedScorePostsAskForThePublishPermissionOncePerRun) {
    loggedIn(10);
    for (const char* reply : {R"({"success": true})", R"({"error": {"message": "scope", "code": 403}})",
                              "not json", R"({"success": "true"})", R"({"success": true})"})
        network_.reply(FacebookHandler::kTagPostScore, reply);
    ASSERT_EQ(network_.publishRequests().size(), 1u);
    EXPECT_EQ(network_.publishRequests()[0], std::vector<std::string>{"publish_actions"});
}

TEST_F(Online, LoginAsksTheReadPermissionsThenThePublishOneAndAnnouncesItsEnd) {
    std::vector<std::string> events;
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    for (const char* name : {"reshare", "reshareLoginFail", "FacebookLogin"})
        dispatcher->addCustomEventListener(name,
                                           [&events, name](engine::EventCustom*) { events.push_back(name); });

    FacebookHandler::getInstance()->login();
    ASSERT_EQ(network_.logins().size(), 1u);
    EXPECT_EQ(network_.logins()[0], (std::vector<std::string>{"public_profile", "email", "user_friends",
                                                              "user_games_activity", "publish_actions"}));
    EXPECT_TRUE(events.empty());
    network_.finishLogin(false);
    network_.finishLogin(true, "77");
    EXPECT_EQ(events,
              (std::vector<std::string>{"reshareLoginFail", "FacebookLogin", "reshare", "FacebookLogin"}));
    EXPECT_EQ(FacebookHandler::getInstance()->getMeId(), "77");
    ASSERT_NE(FriendManager::getInstance()->getMe(), nullptr);
    EXPECT_EQ(FriendManager::getInstance()->getMe()->getName(), "Me");
    EXPECT_EQ(network_.inits(), 1) << "the plugin is set up once";
}

// With no own record, getMe() gives null, so SetBestScore() has to get by without one. The empty
// call list covers the logout as well, since loggedIn() had cleared it.
TEST_F(Online, LoggedOutThereIsNoOwnRecordAndNothingIsPosted) {
    loggedIn(100);
    FacebookHandler::getInstance()->logout();
    EXPECT_EQ(FriendManager::getInstance()->getMe(), nullptr);
    play()->SetBestScore(4000);
    EXPECT_TRUE(network_.apiCalls().empty());
    EXPECT_EQ(FacebookHandler::getInstance()->getMeId(), kMe) << "the id is kept for the next login";
}

// The new best goes into the own record first and is posted from there, exactly once.
TEST_F(Online, ANewBestScorePostsTheOwnRecord) {
    loggedIn(100);
    play()->SetBestScore(4000);
    EXPECT_EQ(FriendManager::getInstance()->getMe()->getScore(), 4000);
    auto posts = callsTagged(FacebookHandler::kTagPostScore);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].params.at("score"), "4000");
}

// --- logins from the menu and the ranking page --------------------------------

TEST_F(Online, MenuLoginWaitsForTheAnswerThenShowsTheOutcome) {
    struct Case {
        bool ok;
        bool cancelledByTap;
        const char* notice;  // the plugin's plain words for the failure
    };
    const char* const down = "Can't reach Kavrel Online at 127.0.0.1:8765. Is the server running?";
    for (const Case c :
         {Case{true, false, ""}, Case{false, false, ""}, Case{false, true, ""}, Case{false, false, down}}) {
        SCOPED_TRACE(std::to_string(c.ok) + std::to_string(c.cancelledByTap) + c.notice);
        network_.setLoggedIn(false);
        network_.clearCalls();
        testsupport::headless::recorded().clearShown();
        kavrel2048::MenuDialog* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->getPageView()->getCurrentPageIndex(), 2);
        auto* main = page<kavrel2048::MenuNode>(menu, 2);
        ASSERT_NE(main, nullptr);
        tap(main->findByName("btnLoginShortcut"));
        step(0.3);
        ASSERT_EQ(network_.logins().size(), 1u) << "the login starts once the waiting dialog is up";
        EXPECT_EQ(dialogNames().back(), "WaitingDialog");
        step(3);
        EXPECT_EQ(dialogNames().back(), "WaitingDialog") << "only the answer closes it";

        if (c.cancelledByTap) {
            tapAt(engine::Vec2(4, 4));
            tapAt(engine::Vec2(4, 4));
            EXPECT_EQ(network_.cancels(), 1) << "a second tap ends nothing more";
        }
        network_.finishLogin(c.ok, kMe, c.notice);
        step(0.3);
        EXPECT_EQ(dialogNames().size(), 1u) << "the waiting dialog has closed, the menu stays";
        EXPECT_EQ(main->findByName("btnLogoutShortcut")->isVisible(), c.ok);
        EXPECT_EQ(main->findByName("btnLoginShortcut")->isVisible(), !c.ok);
        auto* ranking = page<kavrel2048::RankingNode>(menu, 1);
        ASSERT_NE(ranking, nullptr);
        EXPECT_EQ(ranking->findByName("btnViewRanking")->isVisible(), c.ok);
        EXPECT_EQ(ranking->findByName("btnLogin")->isVisible(), !c.ok);
        if (c.ok) {
            EXPECT_TRUE(testsupport::headless::recorded().messageBoxes().empty());
            auto requests = callsTagged(FacebookHandler::kTagGetScores);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].path, scoresPath());
            EXPECT_EQ(menu->getPageView()->getCurrentPageIndex(), 2);
        } else {
            ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u) << "one box, not two";
            EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0],
                      std::make_pair(std::string("Kavrel Online"),
                                     std::string(*c.notice ? c.notice : "Login fail, please try again!")));
        }
        closeDialogs();
    }
}

// Leaves the waiting dialog through hide() rather than by a tap beside it. This way out must
// cancel the login too, or it would go on with nothing on screen.
TEST_F(Online, ClosingTheLoginsWaitingDialogOtherwiseGivesUpTheLogin) {
    kavrel2048::MenuDialog* menu = openMenu();
    tap(page<kavrel2048::MenuNode>(menu, 2)->findByName("btnLoginShortcut"));
    step(0.3);
    ASSERT_EQ(dialogNames().back(), "WaitingDialog");
    // What the back key does to any dialog.
    kavrel2048::DialogManager::getInstance()->getDialogs().back()->hide();
    // No time passes between hide() and this check, so the cancel has to be sent by hide() itself
    // and not at the end of a closing animation.
    EXPECT_EQ(network_.cancels(), 1);
    network_.finishLogin(false);  // the plugin's answer to the cancel
    step(0.3);
    EXPECT_EQ(dialogNames().size(), 1u);
    ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);
    EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0].second, "Login fail, please try again!");
}

TEST_F(Online, MenuLogoutLogsOutOfEverySessionAndSaysSo) {
    loggedIn();
    services_.setSignedIn(true);
    network_.reply(FacebookHandler::kTagGetScores,
                   R"({"data":[{"user":{"id":"2002","name":"Ann"},"score":650}]})");
    kavrel2048::MenuDialog* menu = openMenu();
    auto* main = page<kavrel2048::MenuNode>(menu, 2);
    tap(main->findByName("btnLogoutShortcut"));
    EXPECT_EQ(network_.logouts(), 1);
    EXPECT_EQ(services_.signOuts(), 1) << "the leaderboard's session ends too";
    EXPECT_FALSE(kavrel2048::PlayServiceHandler::getInstance()->isConnected());
    EXPECT_TRUE(FriendManager::getInstance()->getFriends().empty()) << "the friends of the account that left";
    EXPECT_TRUE(main->findByName("btnLoginShortcut")->isVisible());
    EXPECT_FALSE(page<kavrel2048::RankingNode>(menu, 1)->findByName("btnViewRanking")->isVisible());
    ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);
    EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0],
              std::make_pair(std::string("Logout successfully"),
                             std::string("Login Kavrel Online to see your friends ranking")));
}

TEST_F(Online, AnotherAccountSeesNothingOfThePreviousOne) {
    const std::string other = "5005";
    const char* const ways[] = {"logout then login", "login without logout", "permission as another"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        FriendManager::getInstance()->clear();
        loggedIn(100);
        network_.reply(FacebookHandler::kTagGetScores,
                       R"({"data":[{"user":{"id":"2002","name":"Ann"},"score":650},
                                   {"user":{"id":")" +
                           kMe + R"(","name":"Pat"},"score":100}]})");
        ASSERT_EQ(FriendManager::getInstance()->getFriends().size(), 2u);
        std::string way_ = way;
        if (way_ == "logout then login") {
            FacebookHandler::getInstance()->logout();
            FacebookHandler::getInstance()->login();
            network_.finishLogin(true, other);
        } else if (way_ == "login without logout") {
            network_.finishLogin(true, other);
        } else {
            network_.finishPermission(true, other);
        }
        EXPECT_EQ(FacebookHandler::getInstance()->getMeId(), other);
        std::vector<FriendInfo*> friends = FriendManager::getInstance()->getFriends();
        ASSERT_EQ(friends.size(), 1u) << "only the new player's own record";
        EXPECT_EQ(friends[0]->getId(), other);
        EXPECT_EQ(friends[0]->getName(), "Me");
        network_.clearCalls();
    }
    // The same account again keeps what it had.
    network_.reply(FacebookHandler::kTagGetScores,
                   R"({"data":[{"user":{"id":"2002","name":"Ann"},"score":650}]})");
    network_.finishLogin(true, other);
    EXPECT_EQ(FriendManager::getInstance()->getFriends().size(), 2u);
}

TEST_F(Online, AFailedLeaderboardSignInIsToldOnlyWhenThereIsSomethingToSay) {
    kavrel2048::PlayServiceHandler::getInstance();
    services_.failSignIn("");
    EXPECT_TRUE(testsupport::headless::recorded().messageBoxes().empty())
        << "a refused sign-in is only logged";
    services_.failSignIn("Can't reach Kavrel Online at 127.0.0.1:8765. Is the server running?");
    ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);
    EXPECT_EQ(
        testsupport::headless::recorded().messageBoxes()[0],
        std::make_pair(std::string("Kavrel Online"),
                       std::string("Can't reach Kavrel Online at 127.0.0.1:8765. Is the server running?")));
}

// The failure goes first because a success leaves the friends' ranking on top of the game, where
// no further menu could be opened.
TEST_F(Online, RankingPageLoginOpensTheFriendsRankingOnlyOnSuccess) {
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        network_.clearCalls();
        kavrel2048::MenuDialog* menu = openMenu();
        auto* ranking = page<kavrel2048::RankingNode>(menu, 1);
        // Turns to the ranking page first, since the tap goes to a place on the screen and its
        // button must be there to receive it.
        menu->getPageView()->setCurrentPageIndex(1);
        step(0.1);
        tap(ranking->findByName("btnLogin"));
        step(0.3);
        network_.finishLogin(ok, kMe);
        step(0.3);
        // A pushed scene becomes the running one with the next frame, so rankingOnTop() needs this
        // extra one.
        frame();
        EXPECT_EQ(rankingOnTop() != nullptr, ok);
        EXPECT_EQ(callsTagged(FacebookHandler::kTagGetScores).size(), ok ? 1u : 0u);
        EXPECT_EQ(testsupport::headless::recorded().messageBoxes().size(), ok ? 0u : 1u);
        if (ok) {
            // The event count runs across both rounds, one tap in each, which makes 2.
            EXPECT_EQ(eventCount("ClickLogin"), 2);
        }
        testsupport::headless::recorded().clearShown();
        // Only the failed round returns to an open menu; the next openMenu() must start from an
        // empty stack.
        if (!ok) closeDialogs();
    }
}

// --- the friends' ranking screen ----------------------------------------------

class RankingScreen : public Online {
protected:
    // Pushes the screen, runs a frame so that it becomes the running scene, and lets 0.75 s pass,
    // after which the scores request is out and the waiting dialog is up. The caller sends the
    // reply and pops the scene again.
    kavrel2048::FriendRankingScreen* open() {
        engine::Director::getInstance()->pushScene(kavrel2048::FriendRankingScreen::scene());
        frame();
        kavrel2048::FriendRankingScreen* screen = rankingOnTop();
        step(0.5 + 0.25);
        return screen;
    }
    // The rows sit inside the list's items; they are gathered in list order, which is the order of
    // the ranks.
    std::vector<kavrel2048::FriendNode*> rows(kavrel2048::FriendRankingScreen* screen) const {
        std::vector<kavrel2048::FriendNode*> out;
        for (engine::Node* item : screen->getListView()->getItems())
            for (engine::Node* child : item->getChildren())
                if (auto* row = dynamic_cast<kavrel2048::FriendNode*>(child)) out.push_back(row);
        return out;
    }
    static std::string text(engine::Node* row, const char* name) {
        auto* label = dynamic_cast<engine::Label*>(row->findByName(name));
        return label ? label->getString() : "<none>";
    }
    // Puts the caches in the state a finished download leaves behind: both texture and sprite
    // frame are stored under the picture link, the name by which a row looks for them.
    static void cachePicture(const std::string& id) {
        engine::Image image(64, 64);
        std::string link = kavrel2048::FriendNode::pictureLink(id);
        engine::Texture* texture = engine::TextureCache::getInstance()->addImage(image, link);
        ASSERT_NE(texture, nullptr);
        engine::SpriteFrameCache::getInstance()->addSpriteFrame(
            engine::SpriteFrame::create(texture, engine::Rect(0, 0, 64, 64)), link);
    }
    // Adds 1 for each recorded request whose address is exactly this friend's picture link.
    size_t downloadsOf(const std::string& id) const {
        size_t n = 0;
        for (const app::HttpRecord& r : testsupport::headless::recorded().httpRecords())
            n += r.url == kavrel2048::FriendNode::pictureLink(id);
        return n;
    }
};

TEST_F(RankingScreen, EveryOpeningAsksAgainAndFillsRankNameScoreAndPicture) {
    loggedIn(0);
    // Cached before the screen opens, so the row of 2002 must show its picture at once, while the
    // other two rows each start one download.
    cachePicture("2002");
    kavrel2048::FriendRankingScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(callsTagged(FacebookHandler::kTagGetScores).size(), 1u);
    EXPECT_EQ(dialogNames(), std::vector<std::string>{"WaitingDialog"});
    // Sixty wide letters cannot fit beside the score, so the name has to be cut.
    std::string longName(60, 'W');
    network_.reply(FacebookHandler::kTagGetScores,
                   R"({"data":[{"user":{"id":"2002","name":"Ann"},"score":300},
                               {"user":{"id":"3003","name":")" +
                       longName + R"("},"score":300},
                               {"user":{"id":"1001","name":"Pat"},"score":50}]})");
    step(0.3);
    EXPECT_TRUE(dialogNames().empty());
    std::vector<kavrel2048::FriendNode*> list = rows(screen);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(text(list[0], "txtRank"), "1");
    EXPECT_EQ(text(list[1], "txtRank"), "2") << "equal scores take consecutive ranks";
    EXPECT_EQ(text(list[2], "txtRank"), "3");
    EXPECT_EQ(text(list[2], "txtName"), "Pat");
    // The long name stops short of the score.
    std::string cut = text(list[1], "txtName");
    ASSERT_GT(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    // All before the three dots must be the start of the full name. For a cut of "WWWWW..." these
    // are its first 5 of 8 characters.
    EXPECT_EQ(longName.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0);
    engine::Node* name = list[1]->findByName("txtName");
    engine::Node* score = list[1]->findByName("txtScore");
    EXPECT_LT(name->getBoundingBox().getMaxX(), score->getBoundingBox().getMinX());
    EXPECT_EQ(text(list[2], "txtScore"), "50");
    for (kavrel2048::FriendNode* row : list) {
        bool cached = row->getFriendInfo()->getId() == "2002";
        SCOPED_TRACE(row->getFriendInfo()->getId());
        EXPECT_EQ(row->findByName("loadingNode")->isVisible(), !cached);
        EXPECT_EQ(downloadsOf(row->getFriendInfo()->getId()), cached ? 0u : 1u);
        auto* avatar = dynamic_cast<engine::Sprite*>(row->findByName("avatar"));
        auto* box = dynamic_cast<engine::Sprite*>(row->findByName("avatarSize"));
        // The picture is scaled to the width of its frame, whatever its own size: 64 pixels in a
        // frame of 96 would need a scale of 1.5. This holds for rows still waiting for their
        // picture too.
        EXPECT_NEAR(avatar->getContentSize().width * avatar->getScale(), box->getContentSize().width, 1e-3);
    }
    // A download that arrives finds its row and only its row.
    cachePicture("3003");
    std::string link = kavrel2048::FriendNode::pictureLink("3003");
    // The event carries only a pointer to the link, which must stay alive during the dispatch. The
    // picture is put in the cache beforehand, because the row takes it from there when told.
    // Afterwards only 1001 is still loading.
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("DownloadDoneAvatar", &link);
    for (kavrel2048::FriendNode* row : list)
        EXPECT_EQ(row->findByName("loadingNode")->isVisible(), row->getFriendInfo()->getId() == "1001");

    engine::Director::getInstance()->popScene();
    frame();
    screen = open();
    // The calls were not cleared in between, so 2 means one request for each opening.
    EXPECT_EQ(callsTagged(FacebookHandler::kTagGetScores).size(), 2u);
    // This reply brings no rows, so the three that appear can only come from the friend manager.
    network_.reply(FacebookHandler::kTagGetScores, "{}");
    step(0.3);
    EXPECT_EQ(rows(screen).size(), 3u) << "the list is rebuilt from the known friends";
    EXPECT_EQ(downloadsOf("3003"), 1u) << "a cached picture is not fetched again";
    engine::Director::getInstance()->popScene();
    frame();
}

TEST_F(RankingScreen, AnyReplyClosesTheWaitingDialogAndNothingBreaks) {
    // 200000 nested brackets: a parser that goes one call deeper for each of them could exhaust
    // the stack, so the depth has to be handled before that.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // Runs from no JSON at all, through valid JSON of the wrong shape, to an error object. Nobody
    // is logged in and no friend is known, so the list must stay empty each time.
    const std::string cases[] = {"",
                                 "garbage",
                                 R"({"data": 5})",
                                 "[1, 2]",
                                 R"({"data": [[], {"user": 3}]})",
                                 R"({"error": {"message": "bad token", "code": 401}})",
                                 deep};
    for (const std::string& reply : cases) {
        // Shortened, as the last reply is 400000 characters long.
        SCOPED_TRACE(reply.substr(0, 40));
        kavrel2048::FriendRankingScreen* screen = open();
        ASSERT_NE(screen, nullptr);
        network_.reply(FacebookHandler::kTagGetScores, reply);
        step(0.3);
        EXPECT_TRUE(dialogNames().empty());
        EXPECT_TRUE(rows(screen).empty());
        engine::Director::getInstance()->popScene();
        frame();
    }
}

TEST_F(RankingScreen, AScoresRequestThatNeverGotAnAnswerSaysWhyInPlainWords) {
    loggedIn(0);
    const std::string down = "Can't reach Kavrel Online at 127.0.0.1:8765. Is the server running?";
    kavrel2048::FriendRankingScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    network_.reply(FacebookHandler::kTagGetScores, platform::jsonErrorText(down), down);
    step(0.3);
    EXPECT_TRUE(dialogNames().empty());
    ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);
    EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0],
              std::make_pair(std::string("Kavrel Online"), down));
    engine::Director::getInstance()->popScene();
    frame();
}

TEST_F(RankingScreen, AHugeReplyShowsTheBestRowsAndThePlayerAndAsksForTheirPicturesOnly) {
    // As many rows as fit the reply limit of 1 MiB.
    const int rows = 15000;
    loggedIn(3);
    std::string reply = R"({"data":[)";
    for (int i = 0; i < rows; ++i)
        reply += R"({"user":{"id":"u)" + std::to_string(i) + R"(","name":"P)" + std::to_string(i) +
                 R"("},"score":)" + std::to_string(10 + i) + "},";
    ASSERT_LT(reply.size(), 1000000u);
    reply += R"({"user":{"id":")" + kMe + R"(","name":"Pat"},"score":3}]})";
    kavrel2048::FriendRankingScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    network_.reply(FacebookHandler::kTagGetScores, reply);
    step(0.3);
    EXPECT_EQ(FriendManager::getInstance()->getFriends().size(), static_cast<size_t>(rows) + 1);
    std::vector<kavrel2048::FriendNode*> list = this->rows(screen);
    ASSERT_EQ(list.size(), kavrel2048::FriendRankingScreen::kMaxRows + 1);
    EXPECT_EQ(text(list[0], "txtName"), "P" + std::to_string(rows - 1)) << "the best first";
    EXPECT_EQ(text(list[0], "txtRank"), "1");
    EXPECT_EQ(text(list.back(), "txtName"), "Pat") << "the player's own row, far below";
    EXPECT_EQ(text(list.back(), "txtRank"), std::to_string(rows + 1));
    size_t asked = 0;
    for (const app::HttpRecord& r : testsupport::headless::recorded().httpRecords())
        asked += r.tag == "dowloadImage";
    EXPECT_EQ(asked, kavrel2048::FriendRankingScreen::kMaxRows + 1)
        << "a picture for each row shown, no more";
    engine::Director::getInstance()->popScene();
    frame();
}

TEST_F(RankingScreen, ANameOfAnyLengthIsCutToTheLongestStartThatFits) {
    std::string letters;
    for (int i = 0; i < 20000; ++i) letters += "\xC3\xA9";  // two-byte letters: cuts fall between them
    const std::string names[] = {std::string(40000, 'W'), letters, "Ann " + std::string(300, 'i')};
    for (const std::string& full : names) {
        SCOPED_TRACE(full.substr(0, 12));
        kavrel2048::FriendInfo info("7", full, 2048);
        kavrel2048::FriendNode* row = kavrel2048::FriendNode::node();
        ASSERT_NE(row, nullptr);
        row->setFriendInfo(&info);
        auto* name = dynamic_cast<engine::Label*>(row->findByName("txtName"));
        engine::Node* score = row->findByName("txtScore");
        std::string cut = name->getString();
        ASSERT_GT(cut.size(), 3u);
        ASSERT_EQ(cut.substr(cut.size() - 3), "...");
        std::string kept = cut.substr(0, cut.size() - 3);
        EXPECT_EQ(full.compare(0, kept.size(), kept), 0) << "not a start of the name";
        EXPECT_LT(name->getBoundingBox().getMaxX(), score->getBoundingBox().getMinX());
        // One letter more would not have fitted.
        size_t next = kept.size() + 1;
        while (next < full.size() && (static_cast<unsigned char>(full[next]) & 0xC0) == 0x80) ++next;
        name->setString(full.substr(0, next) + "...");
        EXPECT_GE(name->getBoundingBox().getMaxX(), score->getBoundingBox().getMinX() - 10.f);
    }
}

// The rows are placed when the reply comes in, so a later change of screen size has to move them
// again.
TEST_F(RankingScreen, TurningKeepsEveryRowCentredInItsItem) {
    loggedIn(0);
    kavrel2048::FriendRankingScreen* screen = open();
    network_.reply(FacebookHandler::kTagGetScores,
                   R"({"data":[{"user":{"id":"2002","name":"Ann"},"score":3}]})");
    step(0.3);
    app_->applicationScreenSizeChanged(768, 432);
    frame();
    // Read after the turn, so that list, items and rows are compared with the new width and not
    // with the one they were built for.
    engine::Size win = engine::Director::getInstance()->getWinSize();
    auto* list = screen->getListView();
    EXPECT_FLOAT_EQ(list->getContentSize().width, win.width);
    for (engine::Node* item : list->getItems()) {
        EXPECT_FLOAT_EQ(item->getContentSize().width, win.width);
        engine::Node* row = item->getChildren().front();
        EXPECT_FLOAT_EQ(row->getPositionX(), win.width / 2.f);
    }
    engine::Director::getInstance()->popScene();
    frame();
}

// --- the high-score page and its share ------------------------------------------

TEST_F(Online, HighScorePageShowsTheBestBoardFromItsFile) {
    // File order: the first four values are the top row; 3 has no tile picture.
    int32_t values[16] = {0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 2048};
    {
        // The stream lives in a block of its own so that the file is closed and complete before
        // the page reads it.
        std::ofstream out(dir_.path() + "bs.dat", std::ios::binary);
        // 64 - 6 = 58 bytes, which is 14 whole values and half of the fifteenth. The 2048 in the
        // last place is missing from the file and so must not appear as a tile.
        out.write(reinterpret_cast<const char*>(values), sizeof values - 6);  // short: the last value is cut
    }
    engine::Settings::getInstance()->setIntegerForKey("key_bbb", 5120);
    kavrel2048::HighScoreNode* best = kavrel2048::HighScoreNode::node();
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->txtBestScore->getString(), "5120");
    std::vector<std::string> tiles;
    std::vector<engine::Vec2> at;
    for (engine::Node* child : best->cellsNode->getChildren()) {
        auto* sprite = dynamic_cast<engine::Sprite*>(child);
        // Empty cells are drawn too, with the placeholder picture; only real tiles are collected.
        if (sprite && sprite->getSourceName() != "placeholder.png") {
            tiles.push_back(sprite->getSourceName());
            at.push_back(sprite->getPosition());
        }
    }
    // The 3 at index 7 gives no tile. The 2 at index 1 is row 0, column 1 of the file and the 4 at
    // index 12 is row 3, column 0. Position rows count the other way round, 3 minus the file row,
    // hence [3][1] and [0][0].
    ASSERT_EQ(tiles, (std::vector<std::string>{"2.png", "4.png"}));
    EXPECT_EQ(at[0], best->bestCellPositions[3][1]) << "the first file values fill the top row";
    EXPECT_EQ(at[1], best->bestCellPositions[0][0]);
    // The two tiles and sixteen further children, as many as the board has cells.
    EXPECT_EQ(best->cellsNode->getChildren().size(), 18u);
}

TEST_F(Online, MenuPagesComeInTheirOrderAndTheBestBoardIsDrawnLarger) {
    kavrel2048::MenuDialog* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getPageView()->getItems().size(), 4u);
    EXPECT_NE(page<kavrel2048::HighScoreNode>(menu, 0), nullptr);
    EXPECT_NE(page<kavrel2048::RankingNode>(menu, 1), nullptr);
    EXPECT_NE(page<kavrel2048::MenuNode>(menu, 2), nullptr);
    EXPECT_EQ(menu->getPageView()->getCurrentPageIndex(), 2);
    engine::Size win = engine::Director::getInstance()->getWinSize();
    // The tighter of the two limits wins. With a window of 400 by 600 and a page of 320 by 400 the
    // limits are 1.025 and 0.9, so the page gets 0.9 and the best board, at 1.1 times that, 0.99.
    auto fit = [&](engine::Node* p) {
        engine::Size size = p->getContentSize();
        return std::min(win.width / size.width * 0.82f, win.height / size.height * 0.6f);
    };
    auto* best = page<kavrel2048::HighScoreNode>(menu, 0);
    auto* ranking = page<kavrel2048::RankingNode>(menu, 1);
    EXPECT_NEAR(best->getScale(), fit(best) * 1.1f, 1e-4);
    EXPECT_NEAR(ranking->getScale(), fit(ranking), 1e-4);
}

// A touch on a corner node must be treated like one beside the page, whereas the middle of the
// board is inside. The touches are built by hand and given straight to the hit test, so nothing
// closes here.
TEST_F(Online, HighScoreCornersCountAsOutsideThePage) {
    kavrel2048::MenuDialog* menu = openMenu();
    menu->getPageView()->setCurrentPageIndex(0);
    step(0.1);
    auto* best = page<kavrel2048::HighScoreNode>(menu, 0);
    ASSERT_NE(best, nullptr);
    auto centreOf = [](engine::Node* node) {
        engine::Size s = node->getContentSize();
        return node->convertToWorldSpace(engine::Vec2(s.width / 2.f, s.height / 2.f));
    };
    for (engine::Node* corner : best->corners) {
        engine::Touch touch(1, centreOf(corner));
        EXPECT_TRUE(best->isTouchOutSize(&touch));
    }
    engine::Touch inside(1, centreOf(best->cellsNode));
    EXPECT_FALSE(best->isTouchOutSize(&inside));
}

TEST_F(Online, OneReshareMakesEachPendingScreenShareItsOwnPictureOnce) {
    host_.setNetworkAvailable(true);
    kavrel2048::MenuDialog* menu = openMenu();
    auto* best = page<kavrel2048::HighScoreNode>(menu, 0);
    ScoreScene* score = ScoreScene::create();
    play()->addChild(score, 100);

    best->onShareClicked(nullptr, engine::ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(best->btnShare->isEnabled()) << "no second tap while the capture runs";
    frame();
    EXPECT_TRUE(best->btnShare->isEnabled());
    score->AfterCaptured(nullptr, dir_.path() + "scoreshot.png");
    EXPECT_EQ(network_.logins().size(), 2u) << "logged out, each share starts a login";
    EXPECT_TRUE(network_.shares().empty());

    network_.finishLogin(true, kMe);
    step(0.3);
    ASSERT_EQ(network_.shares().size(), 2u);
    std::vector<std::string> pictures = {network_.shares()[0].imagePath, network_.shares()[1].imagePath};
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures,
              (std::vector<std::string>{dir_.path() + "scoreshot.png", dir_.path() + "screenshot.png"}));
    playtest::PngHeader png;
    ASSERT_TRUE(playtest::readPngHeader(dir_.path() + "screenshot.png", png));
    EXPECT_EQ(png.colourType, 2) << "a shared picture has no alpha channel";
    EXPECT_EQ(eventCount("ClickShare"), 1);
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("reshare");
    step(0.3);
    EXPECT_EQ(network_.shares().size(), 2u);
}

// Without a network the share of the high-score page and the leaderboard
// only say so: nothing is captured, no sign-in starts.
TEST_F(Online, WithoutANetworkTheShareAndTheLeaderboardOnlyTellThePlayer) {
    host_.setNetworkAvailable(false);
    kavrel2048::MenuDialog* menu = openMenu();
    auto* best = page<kavrel2048::HighScoreNode>(menu, 0);
    const struct {
        const char* what;
        std::function<void()> press;
    } cases[] = {
        {"high-score share", [&] { best->onShareClicked(nullptr, engine::ui::ControlEvent::TouchUpInside); }},
        {"leaderboard", [&] { play()->cbLeaderboardClick(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::headless::recorded().clearShown();
        c.press();
        frame();
        const auto& boxes = testsupport::headless::recorded().messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, "Alert");
        EXPECT_EQ(boxes[0].second, "There's no internet available, please check your connection");
        EXPECT_FALSE(std::ifstream(dir_.path() + "screenshot.png").good());
        EXPECT_TRUE(best->btnShare->isEnabled());
        EXPECT_EQ(services_.signIns(), 0);
        EXPECT_TRUE(services_.shown().empty());
        EXPECT_TRUE(network_.logins().empty());
    }
}

// --- the leaderboard ----------------------------------------------------------

TEST_F(Online, LeaderboardButtonSignsInFirstThenSubmitsAndShows) {
    host_.setNetworkAvailable(true);
    const std::string& board = platform::AppConfig::get().leaderboardId;
    engine::Settings::getInstance()->setIntegerForKey("key_bbb", 0);
    play()->session.best = 2500;
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce);
        services_.setSignedIn(false);
        services_.setSignInSucceedsAtOnce(atOnce);
        play()->cbLeaderboardClick();
        EXPECT_EQ(services_.shown().size(), atOnce ? 1u : 0u);
        if (!atOnce) {
            EXPECT_TRUE(services_.submissions().empty());
            services_.setSignedIn(true);
            play()->cbLeaderboardClick();
        }
        ASSERT_EQ(services_.submissions().size(), 1u);
        EXPECT_EQ(services_.submissions()[0], std::make_pair(board, 2500L));
        EXPECT_EQ(services_.shown(), std::vector<std::string>{board});
        EXPECT_EQ(services_.signIns(), 1);
        services_ = platform::RecordingGameServices();
    }
}

// The signed-out half comes first, so that the list of submissions is still empty when the new
// scene is set up and holds just its two entries.
TEST_F(Online, SignedOutNothingIsSubmittedAndSignedInEverySetUpSubmitsTwice) {
    const int cells[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {4, 2, 4, 0}};
    setBoard(cells);
    // Called directly, so the game ends although the last cell is still free. Neither this nor the
    // new best may submit or start a sign-in on its own.
    play()->GameOver();
    play()->SetBestScore(100);
    step(2);
    EXPECT_TRUE(services_.submissions().empty());
    EXPECT_EQ(services_.signIns(), 0);

    services_.setSignedIn(true);
    engine::Settings::getInstance()->setIntegerForKey("key_bbb", 640);
    // The new scene reads the stored best of 640 while it is set up and takes over with the next
    // frame.
    engine::Director::getInstance()->replaceScene(MainPlayScene::createScene(false));
    frame();
    EXPECT_EQ(services_.submissions(),
              (std::vector<std::pair<std::string, long>>{{platform::AppConfig::get().leaderboardId, 640},
                                                         {platform::AppConfig::get().leaderboardId, 640}}));
}

TEST_F(Online, PlayServiceHandlerSetsUpEachPluginOnceAndLogsItsResults) {
    LogLines log;
    auto* handler = kavrel2048::PlayServiceHandler::getInstance();
    // Either call may be the first to need the plugin; whichever comes first sets it up, and the
    // other must not do so again.
    handler->isConnected();
    handler->signin();
    EXPECT_EQ(services_.inits(), 1);
    EXPECT_EQ(services_.listener(), handler);
    ASSERT_TRUE(services_.hook());
    // Only shows that the hook can be called with a result.
    services_.hook()(3, "ignored");
    services_.listener()->onScoreSubmitted("board", 4096, true, false, true);
    // The log lines start with the method's full signature, so a change to its name or parameters
    // has to be repeated here. The flags are printed as digits: true, false, true give 1, 0, 1.
    const char* self =
        "virtual void kavrel2048::PlayServiceHandler::onScoreSubmitted(const std::string&, long, bool, bool, "
        "bool)";
    for (std::string line : {std::string(self) + ": on score 4096 submitted to leaderboard:board.",
                             std::string(self) + ": all time hi 1.", std::string(self) + ": weekly hi 0.",
                             std::string(self) + ": daily hi 1."})
        EXPECT_TRUE(log.has(line)) << line;
    EXPECT_TRUE(log.has("void kavrel2048::PlayServiceHandler::signin()."));
}

}  // namespace
