#include "engine/nodes/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/ActionManager.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace {
// Starts true, so the first takeSceneDirty call reports a change even if no node has been touched.
bool sceneDirty = true;
// Shared by all parents; each insertion or change of z takes the next number, which settles the
// order among siblings of equal z.
unsigned globalOrderOfArrival = 1;
constexpr float kPi = 3.14159265358979323846f;
}  // namespace

void markSceneDirty() { sceneDirty = true; }

// Reading also clears the flag, so a second call answers false until something marks the scene
// again.
bool takeSceneDirty() {
    bool was = sceneDirty;
    sceneDirty = false;
    return was;
}

Node::Node() = default;

Node::~Node() {
    // A node that never entered the stage may still have registered listeners
    // or timers; they must not outlive it (a later node could get its address).
    Director* director = Director::getInstance();
    director->getEventDispatcher()->removeEventListenersForTarget(this);
    director->getScheduler()->unscheduleAllForTarget(this);
    for (Node* child : children_) {
        // A child that someone else still retains lives on, so its parent pointer must be cleared
        // before this node is gone.
        child->parent_ = nullptr;
        child->release();
    }
}

Node* Node::create() { return initAutoreleased(new Node()); }

bool Node::init() { return true; }

void Node::setPosition(const Vec2& position) {
    // An unchanged value returns early, so setting the same position on each frame does not ask
    // for a redraw.
    if (position_ == position) return;
    position_ = position;
    markSceneDirty();
}

// The fraction is turned into points once and not stored, so a later resize of the parent does not
// move the node. With a parent of 800 by 600, (0.5, 0.5) gives (400, 300).
void Node::setNormalizedPosition(const Vec2& position) {
    Size parentSize = parent_ ? parent_->getContentSize() : Size();
    setPosition(Vec2(parentSize.width * position.x, parentSize.height * position.y));
}

void Node::setAnchorPoint(const Vec2& anchor) {
    if (anchorPoint_ == anchor) return;
    anchorPoint_ = anchor;
    markSceneDirty();
}

Vec2 Node::getAnchorPointInPoints() const {
    return Vec2(anchorPoint_.x * contentSize_.width, anchorPoint_.y * contentSize_.height);
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    ignoreAnchor_ = ignore;
    markSceneDirty();
}

void Node::setContentSize(const Size& size) {
    if (contentSize_ == size) return;
    contentSize_ = size;
    markSceneDirty();
}

void Node::setScale(float scale) { setScale(scale, scale); }

void Node::setScale(float sx, float sy) {
    if (scaleX_ == sx && scaleY_ == sy) return;
    scaleX_ = sx;
    scaleY_ = sy;
    markSceneDirty();
}

void Node::setScaleX(float sx) { setScale(sx, scaleY_); }
void Node::setScaleY(float sy) { setScale(scaleX_, sy); }

void Node::setRotation(float degrees) {
    if (rotation_ == degrees) return;
    rotation_ = degrees;
    markSceneDirty();
}

AffineTransform Node::getNodeToParentTransform() const {
    // translate(position) * rotate(clockwise) * scale * translate(-anchor)
    float radians = -rotation_ * kPi / 180.f;
    float cs = std::cos(radians);
    float sn = std::sin(radians);
    if (rotation_ == 0.f) {
        cs = 1.f;
        sn = 0.f;
    }
    AffineTransform t;
    t.a = cs * scaleX_;
    t.b = sn * scaleX_;
    t.c = -sn * scaleY_;
    t.d = cs * scaleY_;
    Vec2 anchor = ignoreAnchor_ ? Vec2() : getAnchorPointInPoints();
    // Chosen so that the anchor lands exactly on position_. With position (100, 50), content 40 by
    // 20, anchor (0.5, 0.5), scale 2 and no rotation, the anchor is (20, 10) in points, giving tx
    // = 100 - 40 = 60 and ty = 50 - 20 = 30.
    t.tx = position_.x - (t.a * anchor.x + t.c * anchor.y);
    t.ty = position_.y - (t.b * anchor.x + t.d * anchor.y);
    return t;
}

AffineTransform Node::getNodeToWorldTransform() const {
    AffineTransform t = getNodeToParentTransform();
    // Each ancestor's transform goes on the outside, so a point passes through the nearest parent
    // first and the root last.
    for (const Node* p = parent_; p; p = p->parent_) t = p->getNodeToParentTransform().concat(t);
    return t;
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
    return getWorldToNodeTransform().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
    return getNodeToWorldTransform().apply(nodePoint);
}

Vec2 Node::convertTouchToNodeSpace(const Touch* touch) const {
    return convertToNodeSpace(touch->getLocation());
}

Rect Node::getBoundingBox() const {
    return getNodeToParentTransform().applyToBounds(Rect(0, 0, contentSize_.width, contentSize_.height));
}

// Keeps the z-order the child already has; null is passed on so that the next overload can report
// it.
void Node::addChild(Node* child) { addChild(child, child ? child->localZOrder_ : 0); }

void Node::addChild(Node* child, int localZOrder) {
    if (!child) {
        logWarning("Node::addChild: null child ignored");
        return;
    }
    // A child is never moved silently between parents; it must be removed from the old one first,
    // otherwise the call changes no tree.
    if (child->parent_) {
        log("Node::addChild: child already has a parent");
        return;
    }
    insertChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (child) child->tag_ = tag;
    addChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    if (child) child->name_ = name;
    addChild(child, localZOrder);
}

void Node::insertChild(Node* child, int z) {
    // The parent holds one reference for as long as the child is in children_; detachChild or the
    // destructor gives it back.
    child->retain();
    child->parent_ = this;
    child->localZOrder_ = z;
    child->orderOfArrival_ = globalOrderOfArrival++;
    children_.push_back(child);
    childrenDirty_ = true;
    markSceneDirty();
    // The links are complete before the hooks run, so entry code can already use the parent. Under
    // a parent that is not running, the child waits for that parent's own onEnter.
    if (running_) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void Node::detachChild(Node* child, size_t /*index*/, bool cleanup) {
    // Exit hooks and cleanup run while the child is still attached, so they can still reach its
    // parent.
    if (child->running_) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) child->cleanup();
    // The child may have been detached again by its own exit handlers.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    child->parent_ = nullptr;
    markSceneDirty();
    // Must come last, since this may be the final reference and destroy the child.
    child->release();
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    detachChild(child, static_cast<size_t>(it - children_.begin()), cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) { removeChild(getChildByTag(tag), cleanup); }

void Node::removeChildByName(const std::string& name, bool cleanup) {
    removeChild(getChildByName(name), cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    // The list is read afresh on each pass because exit handlers may change it while children are
    // leaving.
    while (!children_.empty()) {
        Node* child = children_.back();
        detachChild(child, children_.size() - 1, cleanup);
    }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

void Node::sortChildrenIfNeeded() const {
    if (!childrenDirty_) return;
    // Siblings with equal z keep arrival order. If A and B both have z 0 and A goes to 1 and back
    // to 0, A has the later number and now draws after B.
    std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
        if (a->localZOrder_ != b->localZOrder_) return a->localZOrder_ < b->localZOrder_;
        return a->orderOfArrival_ < b->orderOfArrival_;
    });
    childrenDirty_ = false;
}

const std::vector<Node*>& Node::getChildren() const {
    sortChildrenIfNeeded();
    return children_;
}

Node* Node::getChildByTag(int tag) const {
    for (Node* child : children_)
        if (child->tag_ == tag) return child;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    for (Node* child : getChildren())
        if (child->name_ == name) return child;
    return nullptr;
}

// A node is tested before its children, and children in z-order, so the first match in that order
// wins when names repeat.
Node* Node::findByName(const std::string& name) {
    if (name_ == name) return this;
    for (Node* child : getChildren())
        if (Node* found = child->findByName(name)) return found;
    return nullptr;
}

void Node::setLocalZOrder(int z) {
    if (parent_) {
        // The parent has to know, because its child list needs sorting again; without a parent the
        // number is just stored for a later addChild.
        parent_->reorderChild(this, z);
    } else {
        localZOrder_ = z;
    }
}

void Node::reorderChild(Node* child, int localZOrder) {
    // Setting the same z again keeps the child's place among its equals; only a real change gives
    // it a new arrival number.
    if (!child || child->parent_ != this || child->localZOrder_ == localZOrder) return;
    child->localZOrder_ = localZOrder;
    child->orderOfArrival_ = globalOrderOfArrival++;
    childrenDirty_ = true;
    markSceneDirty();
}

void Node::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    markSceneDirty();
}

void Node::setOpacity(uint8_t opacity) {
    if (opacity_ == opacity) return;
    opacity_ = opacity;
    markSceneDirty();
}

uint8_t Node::getDisplayedOpacity() const {
    float o = opacity_ / 255.f;
    for (const Node* p = parent_; p; p = p->parent_) o *= p->opacity_ / 255.f;
    return static_cast<uint8_t>(std::lround(o * 255.f));
}

void Node::setColor(const Color3B& color) {
    if (color_ == color) return;
    color_ = color;
    markSceneDirty();
}

void Node::onEnter() {
    // Set before the children are walked, so a child added by entry code is entered by
    // insertChild; the running_ test below then keeps a child from being entered twice.
    running_ = true;
    // Children may be removed by their own entry code; walk a retained copy.
    std::vector<Node*> copy = getChildren();
    for (Node* child : copy) child->retain();
    for (Node* child : copy) {
        if (child->parent_ == this && !child->running_) child->onEnter();
    }
    for (Node* child : copy) child->release();
    // Wakes the actions, timers and listeners that were registered while the node was off stage
    // and so were held paused.
    resume();
}

void Node::onEnterTransitionDidFinish() {
    std::vector<Node*> copy = getChildren();
    for (Node* child : copy) child->retain();
    for (Node* child : copy) {
        if (child->parent_ == this) child->onEnterTransitionDidFinish();
    }
    for (Node* child : copy) child->release();
}

void Node::onExitTransitionDidStart() {
    std::vector<Node*> copy = getChildren();
    for (Node* child : copy) child->onExitTransitionDidStart();
}

void Node::onExit() {
    pause();
    // Cleared before the children leave, so a child added during exit is not entered.
    running_ = false;
    std::vector<Node*> copy = getChildren();
    for (Node* child : copy) child->retain();
    for (Node* child : copy) {
        if (child->running_) child->onExit();
    }
    for (Node* child : copy) child->release();
}

// Listeners go too, beyond actions and timers, so a node that is added again after cleanup must
// register all three anew.
void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    Director::getInstance()->getEventDispatcher()->removeEventListenersForTarget(this);
    std::vector<Node*> copy = children_;
    for (Node* child : copy) child->cleanup();
}

void Node::pause() {
    paused_ = true;
    Director* director = Director::getInstance();
    director->getScheduler()->pauseTarget(this);
    director->getActionManager()->pauseTarget(this);
    director->getEventDispatcher()->pauseEventListenersForTarget(this);
}

void Node::resume() {
    paused_ = false;
    Director* director = Director::getInstance();
    director->getScheduler()->resumeTarget(this);
    director->getActionManager()->resumeTarget(this);
    director->getEventDispatcher()->resumeEventListenersForTarget(this);
}

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    // Added in a paused state when the node is off stage or paused; resume, which onEnter calls,
    // sets it going.
    Director::getInstance()->getActionManager()->addAction(action, this, !running_ || paused_);
    markSceneDirty();
    return action;
}

void Node::stopAllActions() { Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this); }

void Node::stopAction(Action* action) { Director::getInstance()->getActionManager()->removeAction(action); }

void Node::stopActionByTag(int tag) {
    Director::getInstance()->getActionManager()->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag) {
    Director::getInstance()->getActionManager()->removeAllActionsByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
    return Director::getInstance()->getActionManager()->getActionByTag(tag, this);
}

size_t Node::getNumberOfRunningActions() const {
    return Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(this);
}

void Node::schedule(const SchedulerFunc& fn, float interval, const std::string& key) {
    Director::getInstance()->getScheduler()->schedule(fn, this, interval, !running_ || paused_, key);
}

void Node::scheduleOnce(const SchedulerFunc& fn, float delay, const std::string& key) {
    Director::getInstance()->getScheduler()->schedule(fn, this, 0.f, 0, delay, !running_ || paused_, key);
}

void Node::unschedule(const std::string& key) {
    Director::getInstance()->getScheduler()->unschedule(key, this);
}

void Node::unscheduleAllCallbacks() { Director::getInstance()->getScheduler()->unscheduleAllForTarget(this); }

bool Node::isScheduled(const std::string& key) const {
    return Director::getInstance()->getScheduler()->isScheduled(key, const_cast<Node*>(this));
}

void Node::visit(DrawContext& ctx, const AffineTransform& parentToWorld, float parentOpacity) {
    if (!visible_) return;
    AffineTransform toWorld = parentToWorld.concat(getNodeToParentTransform());
    float opacity = parentOpacity * (opacity_ / 255.f);
    const auto& kids = getChildren();
    size_t i = 0;
    // Children with negative z are drawn behind the node and the rest in front. For z values -1, 0
    // and 5 the order is -1, the node itself, 0, 5. The loop index carries on, so no child is
    // visited twice.
    for (; i < kids.size() && kids[i]->localZOrder_ < 0; ++i) kids[i]->visit(ctx, toWorld, opacity);
    draw(ctx, toWorld, opacity);
    for (; i < kids.size(); ++i) kids[i]->visit(ctx, toWorld, opacity);
}

void Node::draw(DrawContext&, const AffineTransform&, float) {}

}  // namespace engine
