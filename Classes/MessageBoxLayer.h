// The game's message box: a modal panel in the game's own look with a
// title, the text and an OK button, over everything else on the screen
// (dialogs included). Enter, Escape or the OK button closes it; a box
// opened while another is up stacks over it. The engine's message-box
// calls land here once install() has run.
#pragma once

#include <string>
#include <vector>

#include "BaseNode.h"

namespace engine {
class Label;
class LayerColor;
namespace ui {
class Button;
class Scale9Sprite;
}  // namespace ui
}  // namespace engine

namespace kavrel2048 {

class MessageBoxLayer : public BaseNode {
public:
    // Above every dialog and overlay of the running scene.
    static constexpr int kZOrder = 100000;

    // Routes the engine's message boxes to show().
    static void install();
    // Adds a box to the running scene; null when nothing is on the stage.
    static MessageBoxLayer* show(const std::string& title, const std::string& text);
    // The box on top, or null.
    static MessageBoxLayer* top();
    static const std::vector<MessageBoxLayer*>& openBoxes();

    // Builds the box; false when its pictures or fonts are missing.
    bool init(const std::string& title, const std::string& text);

    void close();
    const std::string& getTitle() const { return title_; }
    const std::string& getText() const { return text_; }

    void initialize() override {}
    void onChangeOrientation() override;
    void onEnter() override;
    void onExit() override;
    ~MessageBoxLayer() override;

private:
    MessageBoxLayer() = default;
    // A box always has a title and a text; the plain node set-up stays
    // reachable for init(title, text) but not from outside.
    using BaseNode::init;
    void forget();

    std::string title_;
    std::string text_;
    engine::LayerColor* dim_ = nullptr;
    engine::ui::Scale9Sprite* panel_ = nullptr;
    engine::Label* titleLabel_ = nullptr;
    engine::Label* textLabel_ = nullptr;
    engine::ui::Button* okButton_ = nullptr;
    bool closed_ = false;
};

}  // namespace kavrel2048
