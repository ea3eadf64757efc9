// The first page of the pause menu: the board on which the best score was
// set, the best score, and a share button that captures the screen and
// shares it through the social network (logging in first when needed).
#pragma once

#include <string>

#include "BaseScreen.h"
#include "GReaderUtils.h"
#include "engine/core/Types.h"
#include "engine/ui/ControlButton.h"

namespace engine {
class EventListenerCustom;
class Label;
}  // namespace engine

namespace kavrel2048 {

class HighScoreNode : public BaseMenuNode {
public:
    static constexpr float kShareRetryDelay = 0.2f;

    static HighScoreNode* create();
    static HighScoreNode* node();
    ~HighScoreNode() override;

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    bool isTouchOutSize(engine::Touch* touch) override;

    void onShareClicked(engine::Ref* sender, engine::ui::ControlEvent controlEvent);
    void CaptureScreenshot();
    void AfterCaptured(bool succeeded, const std::string& path);
    void reShareIMG();
    void reShareIMGFail();

    bool isSharePending = false;
    engine::ui::ControlButton* btnShare = nullptr;
    engine::Node* cellsNode = nullptr;
    engine::Label* txtBestScore = nullptr;
    engine::Node* corners[4] = {};
    // Row 0 at the bottom, column 0 at the left.
    engine::Vec2 bestCellPositions[4][4];

protected:
    HighScoreNode() = default;
    void loadBestBoard();

    engine::RefPtr<engine::EventListenerCustom> reshareListener_;
    engine::RefPtr<engine::EventListenerCustom> reshareFailListener_;
};

KAVREL_DECLARE_LOADER(HighScoreNode)

}  // namespace kavrel2048
