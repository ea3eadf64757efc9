#include "StatisticScreen.h"

#include <new>
#include <string>

#include "AnalyticManager.h"
#include "ResultManager.h"
#include "SoundManager.h"
#include "engine/core/Log.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Scale9Sprite.h"

namespace kavrel2048 {
namespace {

using engine::ui::ControlButton;
using engine::ui::ControlEvent;

// Takes the member when it is of kind T; otherwise keeps null and reports the layout fault.
template <class T>
bool take(T*& slot, engine::Node* node, int line) {
    slot = dynamic_cast<T*>(node);
    // The line number comes from the caller, so the log tells which lookup in onAssignMember
    // failed.
    if (!slot) logMissingMember("StatisticScreen", "StatisticScreen::onAssignMember", line);
    // True even after a failed cast: the name was recognised, so the search ends here.
    return true;
}

// Accepts null, so showTab and hideBtns need no checks of their own.
void show(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

}  // namespace

engine::Scene* StatisticScreen::scene() {
    KAVREL_LOG_CALL();
    auto* screen = dynamic_cast<StatisticScreen*>(GReaderUtils::openNode("StatisticScreen"));
    if (!screen) {
        engine::log("StatisticScreen: the layout did not give a statistics screen");
        return nullptr;
    }
    engine::Scene* scene = engine::Scene::create();
    if (scene) scene->addChild(screen);
    return scene;
}

StatisticScreen* StatisticScreen::create() {
    return engine::initAutoreleased(new (std::nothrow) StatisticScreen());
}

// The base class gets the first chance at a name; after that only members meant for this screen
// are taken. An unknown name returns false.
bool StatisticScreen::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (BaseScreen::onAssignMember(target, memberName, node)) return true;
    if (target != this) return false;
    struct Button {
        const char* name;
        ControlButton* StatisticScreen::*slot;
    };
    // Pairs layout names with pointers to members. The table is shared by all instances, and
    // this->*b.slot picks the field of the current one. A new button needs a field and a row here.
    static const Button buttons[] = {
        {"btnBack", &StatisticScreen::btnBack},
        {"btnWeek", &StatisticScreen::btnWeek},
        {"btnMonth", &StatisticScreen::btnMonth},
        {"btnYear", &StatisticScreen::btnYear},
        {"btnWeekUnselect", &StatisticScreen::btnWeekUnselect},
        {"btnMonthUnselect", &StatisticScreen::btnMonthUnselect},
        {"btnYearUnselect", &StatisticScreen::btnYearUnselect},
    };
    for (const Button& b : buttons)
        if (memberName == b.name) return take(this->*b.slot, node, __LINE__);
    struct Text {
        const char* name;
        engine::Label* StatisticScreen::*slot;
    };
    static const Text texts[] = {
        {"labelBestScore", &StatisticScreen::labelBestScore},
        {"labelWin", &StatisticScreen::labelWin},
        {"labelBestTime", &StatisticScreen::labelBestTime},
        {"txtBestScore", &StatisticScreen::txtBestScore},
        {"txtWin", &StatisticScreen::txtWin},
        {"txtBestTime", &StatisticScreen::txtBestTime},
    };
    for (const Text& t : texts)
        if (memberName == t.name) return take(this->*t.slot, node, __LINE__);
    if (memberName == "logo") return take(logo, node, __LINE__);
    if (memberName == "dialogBg") return take(dialogBg, node, __LINE__);
    if (memberName == "dialogContainer") return take(dialogContainer, node, __LINE__);
    return false;
}

void StatisticScreen::bind(ControlButton* button, Handler handler) {
    if (!button) return;
    // Drops an earlier registration first, so binding the same button again doesn't make one tap
    // run the handler twice.
    button->removeTargetWithActionForControlEvents(this, ControlEvent::TouchUpInside);
    button->addTargetWithActionForControlEvents(
        this, [this, handler](engine::Ref* sender, ControlEvent event) { (this->*handler)(sender, event); },
        ControlEvent::TouchUpInside);
}

// The members must be assigned before this runs, because bind skips a null button and would leave
// it without a handler.
void StatisticScreen::initialize() {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("OpenStatistic");
    bind(btnBack, &StatisticScreen::onBackClicked);
    bind(btnWeek, &StatisticScreen::onWeekClicked);
    bind(btnWeekUnselect, &StatisticScreen::onWeekClicked);
    bind(btnMonth, &StatisticScreen::onMonthClicked);
    bind(btnMonthUnselect, &StatisticScreen::onMonthClicked);
    bind(btnYear, &StatisticScreen::onYearClicked);
    bind(btnYearUnselect, &StatisticScreen::onYearClicked);
    for (engine::Label* label : {txtWin, txtBestTime, txtBestScore, labelWin, labelBestTime, labelBestScore})
        if (label) label->enableShadow(engine::Color4B(0, 0, 0, 255), engine::Size(2, -2), 0);
    // Opens on the week tab by the same path as a tap, which fills the texts and leaves one button
    // per period visible.
    onWeekClicked(btnWeekUnselect, ControlEvent::TouchUpInside);
}

void StatisticScreen::onChangeOrientation() {
    KAVREL_LOG_CALL();
    BaseScreen::onChangeOrientation();
    // Without a container there is no size to place things by, so the layout's own positions stay.
    if (!container) return;
    engine::Size size = container->getContentSize();
    if (btnBack) btnBack->setPosition(50.f, size.height - 45.f);
    // Slightly above the top edge: with a height of 1000 the logo sits at 1005.
    if (logo) logo->setPosition(0.5f * size.width, 1.005f * size.height);
    if (dialogBg) dialogBg->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
}

// Takes the same way out as the on-screen button, and returns true to report the key as handled.
bool StatisticScreen::onBackKey() {
    onBackClicked(btnBack, ControlEvent::TouchUpInside);
    return true;
}

void StatisticScreen::onBackClicked(engine::Ref*, ControlEvent) {
    KAVREL_LOG_CALL();
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    // Popping returns to the scene below, so this screen has to be pushed, not put in place of
    // another.
    engine::Director::getInstance()->popScene();
}

void StatisticScreen::onWeekClicked(engine::Ref*, ControlEvent) {
    KAVREL_LOG_CALL();
    // The selected button is passed for the week and the unselected ones for the other two; the
    // month and year handlers shift this pattern.
    showTab(ResultManager::getInstance()->getBestCurrentWeek(), btnWeek, btnMonthUnselect, btnYearUnselect);
}

void StatisticScreen::onMonthClicked(engine::Ref*, ControlEvent) {
    KAVREL_LOG_CALL();
    showTab(ResultManager::getInstance()->getBestCurrentMonth(), btnWeekUnselect, btnMonth, btnYearUnselect);
}

void StatisticScreen::onYearClicked(engine::Ref*, ControlEvent) {
    KAVREL_LOG_CALL();
    showTab(ResultManager::getInstance()->getBestCurrentYear(), btnWeekUnselect, btnMonthUnselect, btnYear);
}

// Common end of the three tab handlers. The buttons passed in must be one per period, as nothing
// here checks the combination.
void StatisticScreen::showTab(const ResultInfo& record, ControlButton* week, ControlButton* month,
                              ControlButton* year) {
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    updateTxt(record.getScore(), record.getWinCount(), record.getTime());
    // All six are hidden first, so the previous tab's selected button can't stay visible beside
    // the new set.
    hideBtns();
    show(week, true);
    show(month, true);
    show(year, true);
}

// Each text is set on its own, so one missing label doesn't keep the other figures from showing.
void StatisticScreen::updateTxt(int score, int win, int time) {
    KAVREL_LOG_CALL_F(": Best score = %d, Win = %d, Time = %d.", score, win, time);
    if (txtBestScore) txtBestScore->setString(std::to_string(score));
    if (txtWin) txtWin->setString(std::to_string(win));
    if (txtBestTime) txtBestTime->setString(std::to_string(time));
}

void StatisticScreen::hideBtns() {
    KAVREL_LOG_CALL();
    for (ControlButton* b : {btnWeek, btnMonth, btnYear, btnWeekUnselect, btnMonthUnselect, btnYearUnselect})
        show(b, false);
}

}  // namespace kavrel2048
