// The pause menu: a dialog over the paused play scene whose pages (the main
// menu and its neighbours) are swiped sideways in a page view with dots.
#pragma once

#include <vector>

#include "BaseDialog.h"
#include "GReaderUtils.h"

namespace engine {
class LayerColor;
namespace ui {
class PageView;
}
}  // namespace engine

namespace kavrel2048 {

class BaseMenuNode;

class MenuDialog : public CusttomDialog {
public:
    static MenuDialog* create();
    static MenuDialog* dialog();

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    void onEnter() override;
    // Also remembers the page that was up, for the next re-layout.
    void pause() override;
    void onChangeOrientation() override;
    bool isTouchOutSize(engine::Touch* touch) override;
    bool dissmisDialogWhenTouchOutSize() override;
    // Back is "continue".
    bool onBackKey() override;

    engine::ui::PageView* getPageView() const { return pageView; }
    // Index of the main menu page among the pages that exist.
    int getMainPageIndex() const { return mainPageIndex_; }

protected:
    MenuDialog() = default;
    // The pages in their left-to-right order.
    std::vector<BaseMenuNode*> createPages();
    void showSavedPage();

    engine::ui::PageView* pageView = nullptr;
    int savedPageIndex = 0;
    engine::LayerColor* blurBackground = nullptr;
    int mainPageIndex_ = 0;
    // Drawn a little larger than the others.
    int highScorePageIndex_ = -1;
};

KAVREL_DECLARE_LOADER(MenuDialog)

}  // namespace kavrel2048
