#include "HighScoreNode.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>

#include "AnalyticManager.h"
#include "FacebookHandler.h"
#include "Network.h"
#include "SoundManager.h"
#include "StoredGame.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"

namespace kavrel2048 {
namespace {

const char* const kBoardFile = "bs.dat";
const char* const kShotFile = "screenshot.png";
const char* const kShareKey = "Key_part_img_Sgare";
constexpr int kShareEventPriority = 10001;
const char* const kCornerNames[4] = {"topLeft", "topRight", "botLeft", "botRight"};

}  // namespace

HighScoreNode* HighScoreNode::create() {
    return engine::initAutoreleased(new (std::nothrow) HighScoreNode());
}

HighScoreNode* HighScoreNode::node() {
    KAVREL_LOG_CALL();
    return dynamic_cast<HighScoreNode*>(GReaderUtils::openNode("HighScoreNode"));
}

// The listeners have a fixed priority and hold a raw this, so they must leave the dispatcher
// before the node is gone. They are null if initialize() did not run.
HighScoreNode::~HighScoreNode() {
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    if (reshareListener_) dispatcher->removeEventListener(reshareListener_.get());
    if (reshareFailListener_) dispatcher->removeEventListener(reshareFailListener_.get());
}

// Returns true once a name has been handled, even when the node has the wrong type. The member is
// then null, which the rest of the class checks for.
bool HighScoreNode::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (BaseMenuNode::onAssignMember(target, memberName, node)) return true;
    if (target != this) return false;
    if (memberName == "btnShare") {
        btnShare = dynamic_cast<engine::ui::ControlButton*>(node);
        if (!btnShare) logMissingMember(__FILE__, "HighScoreNode::onAssignMember", __LINE__);
        return true;
    }
    if (memberName == "txtBestScore") {
        txtBestScore = dynamic_cast<engine::Label*>(node);
        if (!txtBestScore) logMissingMember(__FILE__, "HighScoreNode::onAssignMember", __LINE__);
        return true;
    }
    if (memberName == "cellsNode") {
        cellsNode = node;
        if (!cellsNode) logMissingMember(__FILE__, "HighScoreNode::onAssignMember", __LINE__);
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (memberName != kCornerNames[i]) continue;
        corners[i] = node;
        if (!node) logMissingMember(__FILE__, "HighScoreNode::onAssignMember", __LINE__);
        return true;
    }
    return false;
}

void HighScoreNode::initialize() {
    KAVREL_LOG_CALL();
    isSharePending = false;
    if (btnShare) {
        btnShare->removeTargetWithActionForControlEvents(this, engine::ui::ControlEvent::TouchUpInside);
        btnShare->addTargetWithActionForControlEvents(
            this,
            [this](engine::Ref* sender, engine::ui::ControlEvent event) { onShareClicked(sender, event); },
            engine::ui::ControlEvent::TouchUpInside);
    }
    if (cellsNode) {
        engine::Sprite* first = nullptr;
        for (int k = 0; k < 16; ++k) {
            engine::Sprite* cell = engine::Sprite::createWithSpriteFrameName("placeholder.png");
            if (!cell) break;
            cell->setColor(engine::Color3B(0, 0, 0));
            cell->setOpacity(180);
            cellsNode->addChild(cell);
            if (!first) first = cell;
        }
        engine::Size cell = first ? first->getContentSize() : engine::Size();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                bestCellPositions[i][j] = engine::Vec2(j * 1.16f * cell.width + 0.64f * cell.width,
                                                       i * 1.16f * cell.height + 0.64f * cell.height);
        const auto& placed = cellsNode->getChildren();
        for (size_t k = 0; k < placed.size() && k < 16; ++k)
            placed[k]->setPosition(bestCellPositions[k / 4][k % 4]);
        loadBestBoard();
    }
    if (txtBestScore) txtBestScore->setString(std::to_string(kavrel2048::StoredGame::best()));

    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    if (!reshareListener_) {
        reshareListener_ =
            engine::EventListenerCustom::create("reshare", [this](engine::EventCustom*) { reShareIMG(); });
        reshareFailListener_ = engine::EventListenerCustom::create(
            "reshareLoginFail", [this](engine::EventCustom*) { reShareIMGFail(); });
        dispatcher->addEventListenerWithFixedPriority(reshareListener_.get(), kShareEventPriority);
        dispatcher->addEventListenerWithFixedPriority(reshareFailListener_.get(), kShareEventPriority);
    }
}

void HighScoreNode::loadBestBoard() {
    std::string path = engine::FileUtils::getInstance()->getWritablePath() + kBoardFile;
    // The writable directory may be given relative to the working directory,
    // which the search-path lookup would not take as it stands.
    struct stat st {};
    // No file means no board has been stored yet, and the page keeps its empty cells.
    if (::stat(path.c_str(), &st) != 0) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        engine::log("Cannot Load save file for best score scene");
        return;
    }
    auto* frames = engine::SpriteFrameCache::getInstance();
    // The first four numbers in the file belong to the top row, which is row 3 here because row 0
    // is at the bottom.
    for (int row = 3; row >= 0; --row) {
        for (int column = 0; column < 4; ++column) {
            int32_t value = 0;
            char bytes[4];
            // A short file leaves value at 0 from the failed read on, so the remaining cells stay
            // empty.
            if (in.read(bytes, 4)) std::memcpy(&value, bytes, 4);
            if (value <= 0) continue;
            std::string frame = std::to_string(value) + ".png";
            // The number names the picture, so 64 needs "64.png". A number without a picture is
            // passed over.
            if (!frames->getSpriteFrameByName(frame)) continue;
            engine::Sprite* tile = engine::Sprite::createWithSpriteFrameName(frame);
            if (!tile) continue;
            cellsNode->addChild(tile);
            tile->setPosition(bestCellPositions[row][column]);
        }
    }
}

// Returns true when the base class says so or when the touch lies in one of the four corner nodes.
bool HighScoreNode::isTouchOutSize(engine::Touch* touch) {
    if (BaseMenuNode::isTouchOutSize(touch)) return true;
    for (engine::Node* corner : corners) {
        if (!corner || !corner->getParent()) continue;
        // A bounding box is in the coordinates of the node's parent, so the touch is converted to
        // that space first.
        engine::Vec2 p = corner->getParent()->convertToNodeSpace(touch->getLocation());
        if (corner->getBoundingBox().containsPoint(p)) return true;
    }
    return false;
}

void HighScoreNode::onShareClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickShare");
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    CaptureScreenshot();
}

void HighScoreNode::CaptureScreenshot() {
    KAVREL_LOG_CALL();
    if (!Network::isNetworkAvailable()) {
        Network::showNoNetworkAlert();
        return;
    }
    if (btnShare) btnShare->setEnabled(false);
    std::string path = engine::FileUtils::getInstance()->getWritablePath() + kShotFile;
    // After the current frame, so the capture shows the page as it stands.
    engine::RefPtr<HighScoreNode> self(this);
    engine::Director::getInstance()->getScheduler()->performFunctionInMainThread([self, path] {
        bool ok = engine::Director::getInstance()->saveScreenshot(path);
        self->AfterCaptured(ok, path);
    });
}

void HighScoreNode::AfterCaptured(bool succeeded, const std::string& path) {
    KAVREL_LOG_CALL();
    // Enabled again before the result is looked at, so a failed capture can be tried again.
    if (btnShare) btnShare->setEnabled(true);
    if (!succeeded) {
        engine::Device::showMessageBox("Alert", "Capture screenshot fail, please try again");
        return;
    }
    std::string fullPath = engine::FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty()) fullPath = path;
    FacebookHandler::getInstance()->shareScreenshot(fullPath);
    // The retry takes the path from the settings, under this key.
    engine::Settings::getInstance()->setStringForKey(kShareKey, fullPath);
    isSharePending = true;
}

// Repeats the share once per capture. The flag is cleared before the delay, so a second "reshare"
// event within it does nothing. The stored path is read when the delay ends, and the action runs
// on this node.
void HighScoreNode::reShareIMG() {
    KAVREL_LOG_CALL();
    if (!isSharePending) return;
    isSharePending = false;
    runAction(
        engine::Sequence::create(engine::DelayTime::create(kShareRetryDelay), engine::CallFunc::create([] {
                                     FacebookHandler::getInstance()->shareScreenshot(
                                         engine::Settings::getInstance()->getStringForKey(kShareKey, ""));
                                 })));
}

void HighScoreNode::reShareIMGFail() {
    KAVREL_LOG_CALL();
    isSharePending = false;
}

}  // namespace kavrel2048
