// The game-over screen laid over the finished board: the final score on a
// score board, and buttons for a new game, feedback, the statistics and
// sharing a picture of the score. Swallows every touch while it is up.
#pragma once

#include <string>

#include "BaseNode.h"
#include "engine/core/Types.h"

namespace engine {
class EventListenerCustom;
class Label;
class RenderTexture;
class Sprite;
namespace ui {
class ImageButton;
}
}  // namespace engine

class ScoreScene : public kavrel2048::BaseNode {
public:
    static ScoreScene* create();
    ~ScoreScene() override;
    bool init() override;
    void initialize() override;
    void onChangeOrientation() override;
    void onEnter() override;

    void SetupEventListener();
    void SetupUI();
    void DoAnimation();

    void ResumeCB(engine::Ref* sender);
    void RateCB(engine::Ref* sender);
    void StatCB(engine::Ref* sender);
    void ShareCB(engine::Ref* sender);

    void CaptureScreenshot();
    void AfterCaptured(engine::RenderTexture* renderTexture, const std::string& path);
    void reShareIMG();
    void reShareIMGFail();

    engine::ui::ImageButton* keepButton = nullptr;
    engine::ui::ImageButton* rateButton = nullptr;
    engine::ui::ImageButton* statisticButton = nullptr;
    engine::ui::ImageButton* shareButton = nullptr;
    engine::Sprite* gameOverBoard = nullptr;
    engine::Sprite* dimSprite = nullptr;
    engine::Label* finalScoreLabel = nullptr;
    engine::Vec2 boardPosition;
    bool isSharePending = false;
    bool isBusy = false;
    // 1.0 on 4:3 windows, where the pictures already fill the width; 1.4 elsewhere.
    float uiScale = 1.4f;

private:
    ScoreScene() = default;
    enum class Motion { None, Entering, Leaving };

    engine::ui::ImageButton* makeButton(const char* frame, const char* name,
                                        void (ScoreScene::*handler)(engine::Ref*));
    void finishEntrance();
    void startNewGame();

    Motion motion_ = Motion::None;
    bool newGameStarted_ = false;
    engine::RefPtr<engine::EventListenerCustom> reshareListener_;
    engine::RefPtr<engine::EventListenerCustom> reshareFailListener_;
};
