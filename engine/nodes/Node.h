// The scene-graph node: transform, children in z-order, visibility, opacity
// and colour, actions, timers and touch listeners that pause with it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Types.h"
#include "engine/runtime/Scheduler.h"

namespace engine {

class Action;
class RenderBackend;
class Touch;

// What a frame's draw pass carries down the tree.
struct DrawContext {
    RenderBackend* backend = nullptr;
    AffineTransform pointsToPixels;  // design points (y up) -> target pixels (y down)
    bool clipped = false;            // draws are kept inside `clip` (target pixels)
    Rect clip;
};

class Node : public Ref {
public:
    static Node* create();
    ~Node() override;

    virtual bool init();

    // --- transform -------------------------------------------------------
    virtual void setPosition(const Vec2& position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return position_; }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }
    void setPositionX(float x) { setPosition(Vec2(x, position_.y)); }
    void setPositionY(float y) { setPosition(Vec2(position_.x, y)); }
    // Position as a fraction of the parent's content size.
    void setNormalizedPosition(const Vec2& position);

    virtual void setAnchorPoint(const Vec2& anchor);
    const Vec2& getAnchorPoint() const { return anchorPoint_; }
    Vec2 getAnchorPointInPoints() const;
    // When set, the anchor does not shift the node (scenes and layers).
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return ignoreAnchor_; }

    virtual void setContentSize(const Size& size);
    const Size& getContentSize() const { return contentSize_; }

    virtual void setScale(float scale);
    void setScale(float sx, float sy);
    virtual void setScaleX(float sx);
    virtual void setScaleY(float sy);
    float getScale() const { return scaleX_; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }

    // Degrees, clockwise.
    virtual void setRotation(float degrees);
    float getRotation() const { return rotation_; }

    AffineTransform getNodeToParentTransform() const;
    AffineTransform getParentToNodeTransform() const { return getNodeToParentTransform().inverse(); }
    AffineTransform getNodeToWorldTransform() const;
    AffineTransform getWorldToNodeTransform() const { return getNodeToWorldTransform().inverse(); }
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(const Touch* touch) const;
    // In the parent's coordinates.
    Rect getBoundingBox() const;

    // --- tree ------------------------------------------------------------
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void removeFromParent() { removeFromParentAndCleanup(true); }
    virtual void removeFromParentAndCleanup(bool cleanup);
    Node* getParent() const { return parent_; }
    // Sorted by z-order, stable for equal z (order of arrival).
    const std::vector<Node*>& getChildren() const;
    size_t getChildrenCount() const { return children_.size(); }
    Node* getChildByTag(int tag) const;
    Node* getChildByName(const std::string& name) const;
    // Depth-first search of the whole subtree, this node included.
    Node* findByName(const std::string& name);

    virtual void setLocalZOrder(int z);
    int getLocalZOrder() const { return localZOrder_; }
    void reorderChild(Node* child, int localZOrder);

    void setName(const std::string& name) { name_ = name; }
    const std::string& getName() const { return name_; }
    void setTag(int tag) { tag_ = tag; }
    int getTag() const { return tag_; }

    // --- looks -----------------------------------------------------------
    virtual void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    // Paused nodes run no timers or actions and their listeners hear nothing.
    bool isPaused() const { return paused_; }
    // Opacity multiplies down the tree; colour tints only this node.
    virtual void setOpacity(uint8_t opacity);
    uint8_t getOpacity() const { return opacity_; }
    uint8_t getDisplayedOpacity() const;
    virtual void setColor(const Color3B& color);
    const Color3B& getColor() const { return color_; }

    // --- life cycle ------------------------------------------------------
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    // Stops actions and timers of this node and its children.
    virtual void cleanup();
    bool isRunning() const { return running_; }
    // Pauses actions, timers and touch listeners of this node only.
    virtual void pause();
    virtual void resume();

    // --- actions and timers ------------------------------------------------
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    void schedule(const SchedulerFunc& fn, float interval, const std::string& key);
    void scheduleOnce(const SchedulerFunc& fn, float delay, const std::string& key);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    bool isScheduled(const std::string& key) const;

    // --- drawing ---------------------------------------------------------
    virtual void visit(DrawContext& ctx, const AffineTransform& parentToWorld, float parentOpacity);
    // Draws this node only; world transform maps content points to design points.
    virtual void draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity);

protected:
    Node();
    void sortChildrenIfNeeded() const;
    void insertChild(Node* child, int z);
    void detachChild(Node* child, size_t index, bool cleanup);

    Vec2 position_;
    Vec2 anchorPoint_;
    Size contentSize_;
    float scaleX_ = 1.f;
    float scaleY_ = 1.f;
    float rotation_ = 0.f;
    bool ignoreAnchor_ = false;
    int localZOrder_ = 0;
    unsigned orderOfArrival_ = 0;
    int tag_ = -1;
    std::string name_;
    bool visible_ = true;
    uint8_t opacity_ = 255;
    Color3B color_;
    bool running_ = false;
    bool paused_ = false;
    Node* parent_ = nullptr;
    mutable std::vector<Node*> children_;
    mutable bool childrenDirty_ = false;
};

// The tail of every node factory: initialise (with the factory's arguments,
// if any), hand to the release pool, or destroy on failure. Null in, null
// out (an allocation that failed).
template <class T, class... InitArgs>
T* initAutoreleased(T* node, InitArgs&&... args) {
    if (!node) return nullptr;
    if (!node->init(std::forward<InitArgs>(args)...)) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

// Anything that changes what is drawn asks for the next frame to be drawn.
void markSceneDirty();
bool takeSceneDirty();

}  // namespace engine
