// Base of the full screens built from a layout file: a background picture
// that covers the window and a container the size of the window.
#pragma once

#include "BaseNode.h"
#include "engine/layout/LayoutReader.h"

namespace engine {
class Sprite;
}

namespace kavrel2048 {

class BaseScreen : public BaseNode, public engine::MemberAssigner, public engine::NodeLoadedListener {
public:
    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onChangeOrientation() override;

protected:
    engine::Sprite* background = nullptr;
    engine::Node* container = nullptr;
};

// Base of the pages shown inside the pause menu: centred in their parent.
class BaseMenuNode : public BaseNode, public engine::MemberAssigner, public engine::NodeLoadedListener {
public:
    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onChangeOrientation() override;
    bool isTouchOutSize(engine::Touch* touch) override;

protected:
    engine::Sprite* background = nullptr;
    engine::Node* container = nullptr;
};

// Logs the failed assertion the way the game reports a member that a layout lacks.
void logMissingMember(const char* file, const char* callback, int line);

}  // namespace kavrel2048
