#include "FriendNode.h"

#include <new>
#include <vector>

#include "BaseScreen.h"
#include "DownloadUtils.h"
#include "EventNaming.h"
#include "FriendInfo.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/net/UrlText.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"
#include "platform/AppConfig.h"

namespace kavrel2048 {
namespace {

// Room left between the name's start and the score, in points.
constexpr float kNameGap = 10.f;

// No row is wide enough for more letters than this; a longer name is cut
// here before it is laid out at all.
constexpr size_t kMaxShownLetters = 128;

// Byte offsets at which whole UTF-8 letters end, the first kMaxShownLetters + 1 of them.
std::vector<size_t> letterEnds(const std::string& text) {
    std::vector<size_t> ends;
    for (size_t i = 1; i <= text.size() && ends.size() <= kMaxShownLetters; ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    return ends;
}

std::string cutAt(const std::string& full, size_t end) {
    std::string cut = full.substr(0, end);
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + "...";
}

// The longest whole-letter start of the name that fits with "...": a binary
// search over the cut point, so a name of any length takes a handful of
// layouts.
void fitName(engine::Label* name, const engine::Label* score, const std::string& full) {
    float limit = score->getPositionX() -
                  score->getContentSize().width * score->getAnchorPoint().x * score->getScaleX() -
                  name->getPositionX() - kNameGap;
    std::vector<size_t> ends = letterEnds(full);
    bool tooLong = ends.size() > kMaxShownLetters;
    auto fits = [&](const std::string& text) {
        name->setString(text);
        return name->getContentSize().width * name->getScaleX() <= limit;
    };
    if (limit <= 0.f) {
        name->setString(tooLong ? cutAt(full, ends[kMaxShownLetters - 1]) : full);
        return;
    }
    if (!tooLong && fits(full)) return;
    // ends[lo - 1] fits (or lo is 0: nothing but "..." fits); ends[hi] does not.
    size_t lo = 0, hi = tooLong ? kMaxShownLetters : ends.size() - 1;
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (fits(cutAt(full, ends[mid - 1])))
            lo = mid;
        else
            hi = mid - 1;
    }
    name->setString(lo == 0 ? std::string("...") : cutAt(full, ends[lo - 1]));
}

}  // namespace

FriendNode* FriendNode::create() { return engine::initAutoreleased(new (std::nothrow) FriendNode()); }

FriendNode* FriendNode::node() {
    KAVREL_LOG_CALL();
    return dynamic_cast<FriendNode*>(GReaderUtils::openNode("FriendNode"));
}

std::string FriendNode::pictureLink(const std::string& id) {
    // Ids are the server's, but they go into a path: anything unusual is escaped.
    return platform::AppConfig::get().graphUrl + "/" + engine::urlEncode(id) +
           "/picture?width=200&height=200";
}

bool FriendNode::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (target != this) return false;
    struct SpriteMember {
        const char* name;
        engine::Sprite** field;
    };
    struct LabelMember {
        const char* name;
        engine::Label** field;
    };
    for (const SpriteMember& m : {SpriteMember{"avatar", &avatar}, SpriteMember{"avatarSize", &avatarSize},
                                  SpriteMember{"circle", &circle}}) {
        // A matching name counts as handled even if the node has the wrong type; the field is then
        // null, which is why the other methods test each member before use.
        if (memberName != m.name) continue;
        *m.field = dynamic_cast<engine::Sprite*>(node);
        if (!*m.field) logMissingMember(__FILE__, "FriendNode::onAssignMember", __LINE__);
        return true;
    }
    for (const LabelMember& m : {LabelMember{"txtRank", &txtRank}, LabelMember{"txtName", &txtName},
                                 LabelMember{"txtScore", &txtScore}}) {
        if (memberName != m.name) continue;
        *m.field = dynamic_cast<engine::Label*>(node);
        if (!*m.field) logMissingMember(__FILE__, "FriendNode::onAssignMember", __LINE__);
        return true;
    }
    if (memberName == "loadingNode") {
        loadingNode = node;
        if (!loadingNode) logMissingMember(__FILE__, "FriendNode::onAssignMember", __LINE__);
        return true;
    }
    return false;
}

void FriendNode::onNodeLoaded(engine::Node*, engine::NodeLoader*) {
    initialize();
    onChangeOrientation();
}

void FriendNode::initialize() {
    KAVREL_LOG_CALL();
    if (loadingNode) loadingNode->setVisible(false);
    if (txtRank) txtRank->setString("");
    for (engine::Label* label : {txtName, txtScore, txtRank})
        if (label) label->enableShadow(engine::Color4B(0, 0, 0, 255), engine::Size(2, -2), 0);
}

void FriendNode::onEnter() {
    KAVREL_LOG_CALL();
    BaseNode::onEnter();
    // Each row on stage hears about each finished picture, so onAvatarDownloaded has to sort out
    // its own. The event carries only a pointer to the link, which is read during the call and not
    // kept.
    addEventListener(EventNaming::DownloadDoneAvatar, [this](engine::EventCustom* event) {
        auto* link = static_cast<const std::string*>(event->getUserData());
        if (link) onAvatarDownloaded(*link);
    });
}

void FriendNode::onChangeOrientation() { KAVREL_LOG_CALL(); }

void FriendNode::setRank(int rank) {
    if (txtRank) txtRank->setString(std::to_string(rank));
}

void FriendNode::setFriendInfo(FriendInfo* info) {
    // The record is not copied and must outlive its use here, because onAvatarDownloaded reads its
    // id again later.
    friendInfo = info;
    updateUI();
}

void FriendNode::fitAvatar() {
    if (!avatar || !avatarSize) return;
    float width = avatar->getContentSize().width;
    // A placeholder 100 wide at scale 0.5 covers 50, so a picture 200 wide gets scale 50 / 200 =
    // 0.25. A picture without width keeps its scale, which avoids dividing by zero.
    if (width > 0.f) avatar->setScale(avatarSize->getContentSize().width * avatarSize->getScaleX() / width);
}

void FriendNode::updateUI() {
    KAVREL_LOG_CALL();
    if (!friendInfo) return;
    if (txtScore) txtScore->setString(std::to_string(friendInfo->getScore()));
    if (txtName && txtScore)
        fitName(txtName, txtScore, friendInfo->getName());
    else if (txtName)
        txtName->setString(friendInfo->getName());
    std::string link = pictureLink(friendInfo->getId());
    engine::SpriteFrame* cached = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(link);
    if (cached) {
        if (loadingNode) loadingNode->setVisible(false);
        if (circle) circle->stopAllActions();
        if (avatar) avatar->setSpriteFrame(cached);
        fitAvatar();
        return;
    }
    if (avatar && avatarSize) {
        // Puts the placeholder's frame back, so a row given a new player does not go on showing
        // the previous one's picture.
        avatar->setSpriteFrame(avatarSize->getSpriteFrame());
        avatar->setScale(avatarSize->getScaleX());
    }
    if (loadingNode) loadingNode->setVisible(true);
    if (circle) {
        // A repeated update would otherwise add a second endless rotation to the one already
        // running.
        circle->stopAllActions();
        circle->runAction(engine::RepeatForever::create(engine::RotateBy::create(kSpinTime, kSpinAngle)));
    }
    // The callback captures no row, so it may run after this one is gone. It sends a local copy of
    // the link, which lives until the dispatch call returns.
    DownloadUtils::dowloadImage(link, [](const std::string& done) {
        std::string data = done;
        engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(
            EventNaming::DownloadDoneAvatar, &data);
    });
}

void FriendNode::onAvatarDownloaded(const std::string& link) {
    // The row may have been given another player since the download began; comparing with the
    // current link drops the late picture.
    if (!friendInfo || link != pictureLink(friendInfo->getId())) return;
    engine::SpriteFrame* frame = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(link);
    if (!frame || !avatar) return;
    if (avatarSize) avatar->setScale(avatarSize->getScaleX());
    avatar->setSpriteFrame(frame);
    fitAvatar();
    if (loadingNode) loadingNode->setVisible(false);
    if (circle) circle->stopAllActions();
}

}  // namespace kavrel2048
