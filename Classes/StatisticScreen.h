// The statistics screen: the best score, wins and play time of the last
// week, month or year from the result store, chosen with three tabs.
#pragma once

#include "BaseScreen.h"
#include "GReaderUtils.h"
#include "ResultInfo.h"
#include "engine/ui/ControlButton.h"

namespace engine {
class Label;
class Scene;
class Sprite;
namespace ui {
class Scale9Sprite;
}
}  // namespace engine

namespace kavrel2048 {

class StatisticScreen : public BaseScreen {
public:
    // A scene holding the screen, for the director to push; null when the layout cannot be read.
    static engine::Scene* scene();
    static StatisticScreen* create();

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    void onChangeOrientation() override;
    bool onBackKey() override;

    void onBackClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onWeekClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onMonthClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onYearClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void updateTxt(int score, int win, int time);
    void hideBtns();

    engine::ui::ControlButton* btnBack = nullptr;
    engine::ui::ControlButton* btnWeek = nullptr;
    engine::ui::ControlButton* btnMonth = nullptr;
    engine::ui::ControlButton* btnYear = nullptr;
    engine::ui::ControlButton* btnWeekUnselect = nullptr;
    engine::ui::ControlButton* btnMonthUnselect = nullptr;
    engine::ui::ControlButton* btnYearUnselect = nullptr;
    engine::Sprite* logo = nullptr;
    engine::ui::Scale9Sprite* dialogBg = nullptr;
    engine::Node* dialogContainer = nullptr;
    engine::Label* labelBestScore = nullptr;
    engine::Label* labelWin = nullptr;
    engine::Label* labelBestTime = nullptr;
    engine::Label* txtBestScore = nullptr;
    engine::Label* txtWin = nullptr;
    engine::Label* txtBestTime = nullptr;

private:
    StatisticScreen() = default;
    using Handler = void (StatisticScreen::*)(engine::Ref*, engine::ui::ControlEvent);
    void bind(engine::ui::ControlButton* button, Handler handler);
    void showTab(const ResultInfo& record, engine::ui::ControlButton* week, engine::ui::ControlButton* month,
                 engine::ui::ControlButton* year);
};

KAVREL_DECLARE_LOADER(StatisticScreen)

}  // namespace kavrel2048
