#include "FriendRankingScreen.h"

#include <algorithm>
#include <memory>
#include <new>

#include "AnalyticManager.h"
#include "EventNaming.h"
#include "FacebookHandler.h"
#include "FriendManager.h"
#include "FriendNode.h"
#include "GUtils.h"
#include "SoundManager.h"
#include "WaitingDialog.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Layout.h"
#include "engine/ui/ListView.h"

namespace kavrel2048 {
namespace {
constexpr float kItemsMargin = 12.f;
constexpr float kBackInset = 30.f;
}  // namespace

engine::Scene* FriendRankingScreen::scene() {
    KAVREL_LOG_CALL();
    auto* screen = dynamic_cast<FriendRankingScreen*>(GReaderUtils::openNode("FriendRankingScreen"));
    // A missing layout or a root of another class gives a null scene, which the caller has to
    // check for.
    if (!screen) {
        engine::log("FriendRankingScreen: the layout did not give a ranking screen");
        return nullptr;
    }
    engine::Scene* scene = engine::Scene::create();
    if (scene) scene->addChild(screen);
    return scene;
}

FriendRankingScreen* FriendRankingScreen::create() {
    return engine::initAutoreleased(new (std::nothrow) FriendRankingScreen());
}

bool FriendRankingScreen::onAssignMember(engine::Ref* target, const std::string& memberName,
                                         engine::Node* node) {
    // The base class gets the first chance at a name, so the names below only count when it has
    // not claimed them.
    if (BaseScreen::onAssignMember(target, memberName, node)) return true;
    if (target != this) return false;
    if (memberName == "btnBack") {
        btnBack = dynamic_cast<engine::ui::ControlButton*>(node);
        if (!btnBack) logMissingMember(__FILE__, "FriendRankingScreen::onAssignMember", __LINE__);
        return true;
    }
    if (memberName == "header") {
        header = dynamic_cast<engine::Sprite*>(node);
        if (!header) logMissingMember(__FILE__, "FriendRankingScreen::onAssignMember", __LINE__);
        return true;
    }
    if (memberName == "listFriendNode") {
        listFriendNode = node;
        if (!listFriendNode) logMissingMember(__FILE__, "FriendRankingScreen::onAssignMember", __LINE__);
        return true;
    }
    return false;
}

void FriendRankingScreen::initialize() {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("OpenFriendRanking");
    if (btnBack) {
        // Removing the old target first leaves a single handler if initialize runs again; two
        // would play the sound and pop a scene twice per tap.
        btnBack->removeTargetWithActionForControlEvents(this, engine::ui::ControlEvent::TouchUpInside);
        btnBack->addTargetWithActionForControlEvents(
            this,
            [this](engine::Ref* sender, engine::ui::ControlEvent event) { onBackClicked(sender, event); },
            engine::ui::ControlEvent::TouchUpInside);
    }
    // Rows scrolled past the top edge pass under the title and the back button.
    if (btnBack) btnBack->setLocalZOrder(1);
    if (header) header->setLocalZOrder(1);
    // Without the holder no list is made, and listView stays null; the other methods test for
    // that.
    if (!listFriendNode) return;
    listView = engine::ui::ListView::create();
    listView->setName("listView");
    listView->setBounceEnabled(true);
    listView->setBackGroundImageScale9Enabled(true);
    listView->setContentSize(listFriendNode->getContentSize());
    listView->setScrollBarEnabled(true);
    listView->setItemsMargin(kItemsMargin);
    listFriendNode->addChild(listView);
}

void FriendRankingScreen::onChangeOrientation() {
    KAVREL_LOG_CALL();
    BaseScreen::onChangeOrientation();
    if (!container) return;
    engine::Size size = container->getContentSize();
    // In a container of 384 by 512 the button sits at (30, 482), the title at about (211, 481),
    // and the holder below becomes 384 by about 430.
    if (btnBack) btnBack->setPosition(kBackInset, size.height - kBackInset);
    if (header) header->setPosition(size.width * 0.55f, size.height * 0.94f);
    if (!listFriendNode) return;
    listFriendNode->setContentSize(engine::Size(size.width, size.height * 0.84f));
    if (!listView) return;
    // The list does not follow its holder by itself, so the holder is resized first and its new
    // size copied. Items then take the new width but keep their height, with their rows centred
    // again.
    listView->setContentSize(listFriendNode->getContentSize());
    float width = listView->getContentSize().width;
    for (engine::Node* item : listView->getItems()) {
        item->setContentSize(engine::Size(width, item->getContentSize().height));
        for (engine::Node* row : item->getChildren()) row->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
    }
    listView->doLayout();
    // The old offset means nothing in the new height; start from the best again.
    listView->jumpToTop();
}

void FriendRankingScreen::onEnterTransitionDidFinish() {
    BaseScreen::onEnterTransitionDidFinish();
    runAction(engine::Sequence::create(engine::DelayTime::create(kRequestDelay),
                                       engine::CallFunc::create([this] { requestScores(); })));
}

void FriendRankingScreen::requestScores() {
    WaitingDialog* waiting = WaitingDialog::dialog();
    if (!waiting) return;
    // The counted reference keeps this screen alive for as long as the dialog's callbacks hold it,
    // even if the scene is left before the answer comes.
    engine::RefPtr<FriendRankingScreen> self(this);
    waiting->addActionShowEnd([self, waiting] {
        // The listener lives until the dialog has left the stage, 0.2 s after
        // it was told to hide; an answer in between fills nothing.
        auto filled = std::make_shared<bool>(false);
        // Listening starts before the request goes out, so an answer delivered during the call
        // itself is not missed. The shared flag is set before the filling, so a second event finds
        // it already true.
        waiting->addEventListener(EventNaming::UpdateFriendUI, [self, waiting, filled](engine::EventCustom*) {
            if (*filled) return;
            *filled = true;
            self->fillList(waiting);
        });
        FacebookHandler::getInstance()->requestListFriendScore();
    });
    waiting->addActionHideEnd([self] { GUtils::resumeAll(self.get()); });
    waiting->show();
}

void FriendRankingScreen::addRow(FriendInfo* info, int rank) {
    FriendNode* row = FriendNode::node();
    if (!row) return;
    row->setRank(rank);
    row->setFriendInfo(info);
    engine::ui::Layout* item = engine::ui::Layout::create();
    item->setContentSize(engine::Size(listView->getContentSize().width, row->getContentSize().height));
    listView->insertCustomItem(item, static_cast<int>(listView->getItems().size()));
    item->addChild(row);
    row->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
}

void FriendRankingScreen::fillList(WaitingDialog* waiting) {
    FacebookHandler* facebook = FacebookHandler::getInstance();
    // The reply never came: the player asked, so the player hears why.
    if (!facebook->scoresNotice().empty())
        engine::Device::showMessageBox(facebook->networkName(), facebook->scoresNotice());
    std::vector<FriendInfo*> friends = FriendManager::getInstance()->getFriends();
    engine::log("listFriend size = %d", static_cast<int>(friends.size()));
    if (listView) {
        // A second answer within one opening (or a reopened dialog) must not stack rows twice.
        listView->removeAllItems();
        // A network with thousands of players shows its best at once, not
        // after building a row (and asking a picture) for each of them.
        size_t shown = std::min(friends.size(), kMaxRows);
        for (size_t i = 0; i < shown; ++i) addRow(friends[i], static_cast<int>(i) + 1);
        FriendInfo* me = FriendManager::getInstance()->getMe();
        for (size_t i = shown; me && i < friends.size(); ++i) {
            if (friends[i] != me) continue;
            addRow(me, static_cast<int>(i) + 1);
            break;
        }
    }
    // Hiding ends the dialog's listening too, so one opening fills the list once.
    waiting->hide();
}

bool FriendRankingScreen::onBackKey() {
    // The back key takes the same path as the button, sound included. The button may be null here
    // because the handler ignores its sender.
    onBackClicked(btnBack, engine::ui::ControlEvent::TouchUpInside);
    return true;
}

void FriendRankingScreen::onBackClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    engine::Director::getInstance()->popScene();
}

}  // namespace kavrel2048
