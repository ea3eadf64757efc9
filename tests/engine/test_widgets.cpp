// The UI widgets driven the way the window drives them: touches through the
// input router, keys and text through its handlers, time by the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/events/InputRouter.h"
#include "engine/events/Touch.h"
#include "engine/nodes/Scene.h"
#include "engine/render/RenderBackend.h"
#include "engine/runtime/Director.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ImageButton.h"
#include "engine/ui/Layout.h"
#include "engine/ui/ListView.h"
#include "engine/ui/PageView.h"
#include "engine/ui/Scale9Sprite.h"
#include "support/DrawRecorder.h"
#include "support/GameFixture.h"

using namespace engine;
using namespace engine::ui;

namespace {

const char* const kFont = "UTM AVO.TTF";
const char* const kFrame = "main_btn.png";  // 72 x 28 points

// Base of the widget fixtures. It keeps a running scene for the tests to add nodes to, and its
// helpers send touches through the router, so a widget gets them by normal dispatch instead of a
// direct call. Pointer 0 is used throughout, which means one finger at a time.
class WidgetTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        scene_ = Scene::create();
        Director::getInstance()->runWithScene(scene_);
        frame();
    }
    // The focused box, the text input switch and the router's handlers outlive a test body, and a
    // handler may hold references to that test's locals, so they are cleared here. The box is
    // closed first, while the switch and the fixture's delegate still exist to be told about it.
    void TearDown() override {
        if (EditBox* box = EditBox::getFocused()) box->closeKeyboard();
        EditBox::textInputSwitch = nullptr;
        router()->keyHandler = nullptr;
        router()->focusKeyHandler = nullptr;
        router()->textHandler = nullptr;
        // Comes last because router() above still goes through the Director.
        EngineFixture::TearDown();
    }
    InputRouter* router() const { return Director::getInstance()->getInputRouter(); }
    // No clock time passes between the press and the release.
    void tap(const Vec2& at) {
        router()->touchDown(0, at);
        router()->touchUp(0, at);
    }
    // Down, a few moves, up; `hold` seconds pass before the finger lifts.
    void drag(const Vec2& from, const Vec2& to, double hold = 0) {
        router()->touchDown(0, from);
        // Dividing by 4.f keeps the fraction; with integers the first three moves would stay at
        // the start. A 100-point drag visits 25, 50, 75 and 100.
        for (int i = 1; i <= 4; ++i) router()->touchMove(0, from + (to - from) * (i / 4.f));
        // The finger is already at its end point while the time passes, so a hold turns the
        // gesture into a slow drag. With 0 the whole movement takes no clock time and counts as a
        // flick.
        if (hold > 0) step(hold);
        router()->touchUp(0, to);
    }
    // Centre of a node in design points.
    static Vec2 centreOf(const Node* node) {
        // The content size is in the node's own space; the conversion below then applies the
        // transforms of the node and its parents, so this also works for nested or scrolled nodes.
        const Size& size = node->getContentSize();
        return node->convertToWorldSpace(Vec2(size.width / 2.f, size.height / 2.f));
    }
    Scene* scene_ = nullptr;
};

// --- ControlButton -------------------------------------------------------

ControlButton* makeControlButton(Node* parent) {
    // The normal and disabled states get a picture and the pressed state does not.
    // ControlButtonShowsTheLookOfItsState depends on that gap.
    ControlButton* button = ControlButton::create(Scale9Sprite::createWithSpriteFrameName(kFrame));
    button->setBackgroundSpriteForState(Scale9Sprite::createWithSpriteFrameName("2.png"),
                                        ControlState::Disabled);
    button->setPosition(Vec2(150, 200));
    parent->addChild(button);
    return button;
}

// Adding again for the same target and event must replace the earlier handler, not stack a second
// one: the row "add twice" expects one call from a single tap.
TEST_F(WidgetTest, ControlButtonBindsOneHandlerPerTargetAndEvent) {
    struct Case {
        const char* name;
        std::vector<char> ops;  // 'a' add, 'r' remove
        int expected;
    };
    const Case cases[] = {
        {"add", {'a'}, 1},
        {"add twice", {'a', 'a'}, 1},
        {"add, remove, add", {'a', 'r', 'a'}, 1},
        {"add, remove", {'a', 'r'}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlButton* button = makeControlButton(scene_);
        Node* target = Node::create();
        int fired = 0;
        for (char op : c.ops) {
            if (op == 'a') {
                // A wrong sender adds 100 instead of 1, so it cannot be mistaken for a correct
                // count of 0 or 1.
                button->addTargetWithActionForControlEvents(
                    target, [&](Ref* sender, ControlEvent) { fired += sender == button ? 1 : 100; },
                    ControlEvent::TouchUpInside);
            } else {
                // Removal goes by target and event, since a callable such as this lambda cannot be
                // compared with another.
                button->removeTargetWithActionForControlEvents(target, ControlEvent::TouchUpInside);
            }
        }
        tap(centreOf(button));
        EXPECT_EQ(c.expected, fired);
        // The next row puts its button in the same place, so this one has to leave the scene or it
        // could take that row's tap.
        button->removeFromParent();
    }
}

TEST_F(WidgetTest, ControlButtonIgnoresTouchesItCannotTakeAndSwallowsTheOnesItTakes) {
    // A catch-all listener below the scene graph sees every touch the button lets through.
    int below = 0;
    auto* catcher = EventListenerTouchOneByOne::create();
    catcher->onTouchBegan = [&](Touch*, EventCustom*) {
        ++below;
        // Returning false claims nothing; the listener just counts the touches that get this far.
        return false;
    };
    // A positive fixed priority is served after the scene graph listeners, so a button that
    // swallows a touch keeps it from the counter.
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(catcher, 1);

    struct Case {
        const char* name;
        std::function<void(ControlButton*)> setup;
        bool releaseOutside;
        int expectedClicks;
        int expectedBelow;
    };
    const Case cases[] = {
        {"enabled", [](ControlButton*) {}, false, 1, 0},
        {"disabled", [](ControlButton* b) { b->setEnabled(false); }, false, 0, 1},
        {"paused", [](ControlButton* b) { b->pause(); }, false, 0, 1},
        {"released outside", [](ControlButton*) {}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One catcher serves the whole table, so its count starts over for each row. The click
        // counters are local to the loop body.
        below = 0;
        ControlButton* button = makeControlButton(scene_);
        int clicks = 0, outside = 0;
        button->addTargetWithActionForControlEvents(
            button, [&](Ref*, ControlEvent) { ++clicks; }, ControlEvent::TouchUpInside);
        button->addTargetWithActionForControlEvents(
            button, [&](Ref*, ControlEvent) { ++outside; }, ControlEvent::TouchUpOutside);
        c.setup(button);
        Vec2 at = centreOf(button);
        router()->touchDown(0, at);
        // 200 points to the side is well clear of the 72-point button. In that row the button had
        // already taken the press, so the release must fire the outside event once, with no click
        // and nothing passed below.
        router()->touchUp(0, c.releaseOutside ? at + Vec2(200, 0) : at);
        EXPECT_EQ(c.expectedClicks, clicks);
        EXPECT_EQ(c.releaseOutside ? 1 : 0, outside);
        EXPECT_EQ(c.expectedBelow, below);
        button->removeFromParent();
    }
}

// One picture shows at a time and follows the state. No time is stepped between press and release,
// so the zoom and its undoing must both be visible at once, without waiting for the clock.
TEST_F(WidgetTest, ControlButtonShowsTheLookOfItsState) {
    ControlButton* button = makeControlButton(scene_);
    Scale9Sprite* normal = button->getBackgroundSpriteForState(ControlState::Normal);
    Scale9Sprite* disabled = button->getBackgroundSpriteForState(ControlState::Disabled);
    EXPECT_TRUE(normal->isVisible());
    EXPECT_FALSE(disabled->isVisible());
    button->setEnabled(false);
    EXPECT_FALSE(normal->isVisible());
    EXPECT_TRUE(disabled->isVisible());

    // Pressed: no picture of its own, so the normal one, zoomed; back on release.
    button->setEnabled(true);
    router()->touchDown(0, centreOf(button));
    EXPECT_EQ(ControlState::Highlighted, button->getState());
    EXPECT_TRUE(normal->isVisible());
    EXPECT_GT(button->getScale(), 1.f);
    router()->touchUp(0, centreOf(button));
    EXPECT_FLOAT_EQ(1.f, button->getScale());
}

// --- ImageButton ---------------------------------------------------------

TEST_F(WidgetTest, ImageButtonZoomsWhilePressedAndClicksOnRelease) {
    ImageButton* button = ImageButton::create(kFrame, "2.png");
    ASSERT_NE(nullptr, button);
    button->setPressedActionEnabled(true);
    button->setPosition(Vec2(150, 200));
    scene_->addChild(button);
    int clicks = 0;
    button->addClickEventListener([&](Ref*) { ++clicks; });

    router()->touchDown(0, Vec2(150, 200));
    // Gives the zoom time to finish, so the scale can be compared with its end value of 1.1. The
    // same wait after the release lets it return to 1.
    step(0.2);
    EXPECT_EQ("2.png", button->getRenderer()->getSourceName());
    EXPECT_NEAR(1.1f, button->getScale(), 1e-4);
    router()->touchUp(0, Vec2(150, 200));
    step(0.2);
    EXPECT_FLOAT_EQ(1.f, button->getScale());
    EXPECT_EQ(kFrame, button->getRenderer()->getSourceName());
    EXPECT_EQ(1, clicks);
}

// --- Scale9Sprite --------------------------------------------------------

class PlainTexture : public Texture {
public:
    // Only the pixel size matters to the slicing, so no image is loaded.
    PlainTexture() : Texture(40, 40, false) {}
};

TEST_F(WidgetTest, Scale9SpriteKeepsCornersAndStretchesTheRest) {
    // 40 px picture at 4 px per point: 10 x 10 points, 3-point borders.
    RefPtr<Texture> texture(new PlainTexture(), engine::adopt);
    struct Case {
        const char* name;
        Size size;
        size_t pieces;  // a centre squeezed to nothing is not drawn
        float corner;   // drawn corner size in points
    };
    const Case cases[] = {{"larger than the picture", Size(30, 20), 9, 3.f},
                          {"smaller than its borders", Size(4, 4), 4, 2.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The insets are in points: 3 + 4 + 3 covers the 10-point picture each way. At 30 x 20 the
        // corners keep their 3 points. At 4 x 4 two 3-point borders do not fit, so each shrinks to
        // 2, the edges and centre have no size left, and four corners remain.
        Scale9Sprite* sprite = Scale9Sprite::createWithSpriteFrame(
            SpriteFrame::create(texture.get(), Rect(0, 0, 40, 40)), Rect(3, 3, 4, 4));
        sprite->setPreferredSize(c.size);
        testsupport::DrawRecorder backend(Size(100, 100));
        DrawContext ctx;
        ctx.backend = &backend;
        sprite->draw(ctx, AffineTransform(), 1.f);
        // Has to stop the test on a mismatch, because the code below reads the first and the fifth
        // recorded draw.
        ASSERT_EQ(c.pieces, backend.draws.size());
        float area = 0.f;
        for (const auto& p : backend.draws) area += p.dst.bounds().size.width * p.dst.bounds().size.height;
        // The pieces must add up to the requested size, 600 square points for 30 x 20 and 16 for 4
        // x 4. A gap or an overlap alone would change the sum.
        EXPECT_NEAR(c.size.width * c.size.height, area, 1e-3);
        // First piece: the picture's top-left corner, at the top in node space (y up).
        const auto& topLeft = backend.draws.front();
        // 3 points at 4 pixels each give 12. The source stays the same for the small sprite too,
        // so a corner drawn at 2 points is squeezed, not cropped.
        EXPECT_EQ(Rect(0, 0, 12, 12), topLeft.src);
        EXPECT_FLOAT_EQ(c.corner, topLeft.dst.bounds().size.width);
        EXPECT_FLOAT_EQ(c.corner, topLeft.dst.bounds().size.height);
        EXPECT_FLOAT_EQ(c.size.height, topLeft.dst.bounds().getMaxY());
        if (c.pieces == 9) {
            // The fifth draw is the centre. Its source is 4 points or 16 pixels wide, and it fills
            // what the borders leave: 30 - 6 = 24 by 20 - 6 = 14.
            const auto& centre = backend.draws[4];
            EXPECT_EQ(Rect(12, 12, 16, 16), centre.src);
            EXPECT_EQ(Rect(3, 3, 24, 14), centre.dst.bounds());
        }
    }
}

// --- PageView ------------------------------------------------------------

class PageViewTest : public WidgetTest {
protected:
    // Builds a three-page view covering x 40 to 340 and y 100 to 300. The pages get no size of
    // their own, as the view is expected to give them its own size. The base SetUp must run first
    // because it creates scene_.
    void SetUp() override {
        WidgetTest::SetUp();
        view_ = PageView::create();
        view_->setContentSize(Size(kWidth, 200));
        view_->setPosition(Vec2(40, 100));
        view_->setIndicatorEnabled(true);
        for (int i = 0; i < 3; ++i) view_->addPage(Layout::create());
        view_->addEventListener([this](Ref*, PageView::EventType) { ++turns_; });
        scene_->addChild(view_);
        frame();
    }
    // Where the page that should be up sits: at the view's origin.
    void expectSettledOn(int index) {
        // The index alone proves little, since it already changes when a scroll begins. The page's
        // place and the end of scrolling show that the turn is complete.
        EXPECT_EQ(index, view_->getCurrentPageIndex());
        Vec2 origin = view_->getItem(index)->convertToWorldSpace(Vec2());
        EXPECT_NEAR(40.f, origin.x, 0.01f);
        EXPECT_FALSE(view_->isScrolling());
    }
    static constexpr float kWidth = 300.f;
    PageView* view_ = nullptr;
    int turns_ = 0;
};

// Distance decides a slow drag and speed helps a quick one. At a width of 300, a slow 90 points
// turns the page and a slow 30 snaps back, while a quick 30 turns it and a quick 6 does not. At
// either end there is no page to turn to, so even 150 points returns.
TEST_F(PageViewTest, SwipeTurnsOrSnapsBack) {
    struct Case {
        const char* name;
        int startPage;
        float dx;     // share of the width, negative: towards the next page
        double hold;  // seconds before the finger lifts
        int expected;
    };
    const Case cases[] = {
        {"slow drag past the threshold", 0, -0.3f, 0.5, 1},
        {"slow drag back past the threshold", 1, 0.3f, 0.5, 0},
        {"slow short drag", 0, -0.1f, 0.5, 0},
        {"quick flick", 0, -0.1f, 0, 1},
        {"tiny quick move", 0, -0.02f, 0, 0},
        {"past the first page", 0, 0.5f, 0.5, 0},
        {"past the last page", 2, -0.5f, 0.5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_->setCurrentPageIndex(c.startPage);
        // Reset after the jump to the start page, so that just the turns caused by the drag are
        // counted.
        turns_ = 0;
        Vec2 from(190, 200);
        drag(from, from + Vec2(c.dx * kWidth, 0), c.hold);
        // Steps a little past the scroll time so that the animation has ended before the page's
        // place is checked.
        step(PageView::kScrollTime + 0.05);
        expectSettledOn(c.expected);
        // Snapping back to the same page must not be reported as a turn.
        EXPECT_EQ(c.expected != c.startPage ? 1 : 0, turns_);
    }
}

// The current index changes as soon as the scroll is asked for, but the listener hears of it once,
// when the page has arrived. Code that reads the index during the animation already sees the
// target.
TEST_F(PageViewTest, ScrollToPageAnimatesThenReports) {
    view_->scrollToPage(2);
    EXPECT_EQ(2, view_->getCurrentPageIndex());
    EXPECT_TRUE(view_->isScrolling());
    EXPECT_EQ(0, turns_);
    step(PageView::kScrollTime + 0.05);
    expectSettledOn(2);
    EXPECT_EQ(1, turns_);
}

TEST_F(PageViewTest, PagesInsertedAndRemovedKeepOrderPlacesAndDots) {
    // Held by reference, so the later size checks see the dots as pages come and go.
    const auto& dots = view_->getIndicatorNode()->getChildren();
    EXPECT_EQ(3u, dots.size());
    view_->setCurrentPageIndex(1);
    Layout* shown = view_->getItem(1);
    Layout* inserted = Layout::create();
    // Inserting at the shown page's own index pushes that page from 1 to 2. The current index has
    // to follow it, and no turn animation may start.
    view_->insertPage(inserted, 1);

    ASSERT_EQ(4u, view_->getItems().size());
    EXPECT_EQ(inserted, view_->getItem(1));
    for (int i = 0; i < 4; ++i) {
        // Pages stand side by side at 0, 300, 600 and 900, each with the view's size, including
        // the inserted one that was given none.
        EXPECT_FLOAT_EQ(i * kWidth, view_->getItem(i)->getPositionX());
        EXPECT_EQ(Size(kWidth, 200), view_->getItem(i)->getContentSize());
    }
    // The page that was up stays up.
    EXPECT_EQ(2, view_->getCurrentPageIndex());
    expectSettledOn(2);
    EXPECT_EQ(shown, view_->getItem(2));
    EXPECT_EQ(4u, dots.size());

    view_->setIndicatorSelectedIndexColor(Color3B(255, 0, 0));
    view_->setIndicatorIndexNodesColor(Color3B(0, 0, 255));
    for (size_t i = 0; i < dots.size(); ++i)
        EXPECT_EQ(i == 2 ? Color3B(255, 0, 0) : Color3B(0, 0, 255), dots[i]->getColor());

    // Index 3 lies after the shown page and leaves its index alone; index 0 lies before it and
    // moves it from 2 to 1. Taking the higher index first keeps both numbers valid as written.
    view_->removePageAtIndex(3);
    view_->removePageAtIndex(0);
    EXPECT_EQ(2u, dots.size());
    EXPECT_EQ(shown, view_->getItem(view_->getCurrentPageIndex()));
    view_->removeAllPages();
    EXPECT_TRUE(dots.empty());
}

TEST_F(PageViewTest, DragStartedOnAButtonTurnsThePageWithoutAClick) {
    ImageButton* button = ImageButton::create(kFrame);
    button->setPosition(Vec2(150, 100));
    view_->getItem(0)->addChild(button);
    int clicks = 0;
    button->addClickEventListener([&](Ref*) { ++clicks; });

    Vec2 from = centreOf(button);
    // 120 points to the left, held long enough to be a slow drag. The press lands on the button,
    // but once the finger moves this far the view must take the gesture over and the button must
    // drop its click.
    drag(from, from + Vec2(-0.4f * kWidth, 0), 0.5);
    step(PageView::kScrollTime + 0.05);
    EXPECT_EQ(0, clicks);
    expectSettledOn(1);

    // A plain tap on the button is still a click.
    view_->setCurrentPageIndex(0);
    // The centre is worked out again after the jump back, when the button is on screen once more.
    tap(centreOf(button));
    EXPECT_EQ(1, clicks);
}

// By default the view keeps the touches it receives. The counter is not reset between the taps, so
// the final 1 belongs to the second tap alone.
TEST_F(PageViewTest, PropagatingViewLetsTheTouchReachListenersBelow) {
    int below = 0;
    auto* catcher = EventListenerTouchOneByOne::create();
    catcher->onTouchBegan = [&](Touch*, EventCustom*) {
        ++below;
        return false;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(catcher, 1);
    tap(Vec2(190, 200));
    EXPECT_EQ(0, below);
    view_->setPropagateTouchEvents(true);
    tap(Vec2(190, 200));
    EXPECT_EQ(1, below);
}

// --- ListView ------------------------------------------------------------

class ListViewTest : public WidgetTest {
protected:
    // Ten 50-point items with 10-point gaps repeat every 60 points. The view covers y 100 to 300,
    // which the world positions in the tests below rely on.
    void SetUp() override {
        WidgetTest::SetUp();
        list_ = ListView::create();
        list_->setContentSize(Size(200, 200));
        list_->setPosition(Vec2(50, 100));
        list_->setItemsMargin(10);
        for (int i = 0; i < 10; ++i) {
            Layout* item = Layout::create();
            item->setContentSize(Size(200, 50));
            list_->pushBackCustomItem(item);
        }
        scene_->addChild(list_);
        frame();
    }
    ListView* list_ = nullptr;
};

TEST_F(ListViewTest, ItemsStackFromTheTopAndOnlyVisibleOnesAreDrawn) {
    // 10 x 50 + 9 x 10 = 590 points of items in a 200-point view.
    EXPECT_FLOAT_EQ(390.f, list_->getMaxScrollOffset());
    // Local y 50 is an item's top edge. The first meets the view's top at 300, and the second is
    // one 60-point step lower at 240.
    EXPECT_NEAR(300.f, list_->getItem(0)->convertToWorldSpace(Vec2(0, 50)).y, 0.01f);
    EXPECT_NEAR(240.f, list_->getItem(1)->convertToWorldSpace(Vec2(0, 50)).y, 0.01f);
    EXPECT_TRUE(list_->getItem(0)->isVisible());
    // Measured down from the top, item 3 covers 180 to 230 and crosses the 200-point edge, while
    // item 4 starts at 240 and lies wholly beyond it.
    EXPECT_TRUE(list_->getItem(3)->isVisible());  // partly inside
    EXPECT_FALSE(list_->getItem(4)->isVisible());
    EXPECT_NE(nullptr, list_->getScrollBar());

    // An item the user hid stays hidden when the list shows its neighbours again.
    list_->getItem(1)->setVisible(false);
    list_->jumpToBottom();
    frame();
    EXPECT_FALSE(list_->getItem(0)->isVisible());
    EXPECT_TRUE(list_->getItem(9)->isVisible());
    list_->jumpToTop();
    frame();
    EXPECT_TRUE(list_->getItem(0)->isVisible());
    // The list hides and shows items itself as it scrolls, so it has to tell its own hiding from
    // the user's.
    EXPECT_FALSE(list_->getItem(1)->isVisible());
}

// The first 8 points of a drag are spent on taking the touch, so 100 gives 92, and 68 back from
// 390 gives 390 - 60 = 330. Drags beyond either end must come to rest at 0 or 390.
TEST_F(ListViewTest, DragScrollsAndOverscrollEasesBackToTheBound) {
    struct Case {
        const char* name;
        float startOffset;
        float dy;  // finger movement, up is positive (scrolls towards the end)
        float expected;
    };
    const Case cases[] = {
        {"inside the bounds", 0, 100, 92},  // the first 8 points only take the touch
        {"past the top", 0, -120, 0},
        {"past the bottom", 390, 150, 390},
        {"back from the bottom", 390, -68, 330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list_->jumpToTop();
        // The start offset merely chooses between the two ends. 390 works because it is the
        // maximum; a value in between would also start at the bottom.
        if (c.startOffset > 0) list_->jumpToBottom();
        Vec2 from(150, 200);
        drag(from, from + Vec2(0, c.dy));
        // Waits out the bounce, so that the offset read below is the resting one.
        step(ListView::kBounceTime + 0.05);
        EXPECT_NEAR(c.expected, list_->getScrollOffset(), 0.01f);
        EXPECT_FALSE(list_->isScrolling());
    }
}

TEST_F(ListViewTest, DragStartedOnAButtonScrollsWithoutAClick) {
    ImageButton* button = ImageButton::create(kFrame);
    button->setPosition(Vec2(100, 25));
    list_->getItem(0)->addChild(button);
    int clicks = 0;
    button->addClickEventListener([&](Ref*) { ++clicks; });

    Vec2 from = centreOf(button);
    drag(from, from + Vec2(0, 60));
    EXPECT_EQ(0, clicks);
    // 60 points of movement less the 8 that take the touch. The button must also lose its pressed
    // look when the list takes over.
    EXPECT_NEAR(52.f, list_->getScrollOffset(), 0.01f);
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ListViewTest, ItemsScrolledOutOfTheViewTakeNoTouches) {
    ImageButton* button = ImageButton::create(kFrame);
    button->setPosition(Vec2(100, 25));
    list_->getItem(0)->addChild(button);
    int clicks = 0;
    button->addClickEventListener([&](Ref*) { ++clicks; });
    // Moved up by 35 points, the button (28 high, top at 289) sticks out of the view's top at 300.
    list_->getInnerContainer()->setPositionY(list_->getInnerContainer()->getPositionY() + 35);
    // The centre moves from 275 to 310, so the button covers 296 to 324 while the view ends at
    // 300. The first tap hits the button outside the view and must do nothing; the second, at 298,
    // is inside both and clicks.
    Vec2 at = centreOf(button);
    ASSERT_NEAR(310.f, at.y, 0.01f);
    tap(at);
    EXPECT_EQ(0, clicks);
    tap(at - Vec2(0, 12));
    EXPECT_EQ(1, clicks);
}

// --- EditBox -------------------------------------------------------------

// Writes down what the box reports, in order.
class RecordingDelegate : public EditBoxDelegate {
public:
    void editBoxEditingDidBegin(EditBox*) override { events.push_back("began"); }
    void editBoxEditingDidEnd(EditBox*) override { events.push_back("ended"); }
    void editBoxTextChanged(EditBox*, const std::string& text) override {
        // The text goes into the same list as the other events, so one comparison checks both
        // content and order.
        events.push_back("changed:" + text);
    }
    void editBoxReturn(EditBox*) override { events.push_back("return"); }
    std::vector<std::string> events;
};

class EditBoxTest : public WidgetTest {
protected:
    // The switch is installed before the box exists, so the fixture records each change it is told
    // of. Tests find the box at (150, 300), in single-line mode unless they change it.
    void SetUp() override {
        WidgetTest::SetUp();
        EditBox::textInputSwitch = [this](bool on) { switches_.push_back(on); };
        // The insets split the 72 x 28 picture as 10 + 52 + 10 across and 10 + 8 + 10 down.
        box_ = EditBox::create(Size(200, 40), kFrame, Rect(10, 10, 52, 8));
        ASSERT_NE(nullptr, box_);
        ASSERT_TRUE(box_->setFont(kFont, 16));
        box_->setPlaceHolder("name");
        box_->setDelegate(&delegate_);
        box_->setPosition(Vec2(150, 300));
        scene_->addChild(box_);
    }
    // Sends a key press without text, so a letter sent this way must not appear in the field.
    // Typed characters go through type().
    void key(const std::string& name) {
        InputEvent e;
        e.type = InputEvent::Type::Key;
        e.key = name;
        router()->handle(e);
    }
    // Text and pasted text differ in the event type alone, which lets the box treat line breaks in
    // a paste on their own.
    void type(const std::string& text, InputEvent::Type kind = InputEvent::Type::Text) {
        InputEvent e;
        e.type = kind;
        e.text = text;
        router()->handle(e);
    }
    EditBox* box_ = nullptr;
    RecordingDelegate delegate_;
    std::vector<bool> switches_;
};

TEST_F(EditBoxTest, SingleLineEditingFromTapToReturn) {
    std::vector<std::string> keysBefore;
    // Stands in for the application's own key handling. It must hear nothing while the box is
    // being edited and get keys again afterwards.
    router()->keyHandler = [&](const KeyPress& k) { keysBefore.push_back(k.key); };

    tap(Vec2(150, 300));
    ASSERT_EQ(box_, EditBox::getFocused());
    EXPECT_TRUE(box_->getCaret()->isVisible());
    type("h\xC3\xA9llo");  // "héllo"
    key("backspace");
    key("backspace");
    key("backspace");
    EXPECT_EQ("h\xC3\xA9", box_->getText());
    key("backspace");  // the two-byte letter goes at once
    EXPECT_EQ("h", box_->getText());
    // Keys that mean something elsewhere (moves) stay with the field while it is edited.
    for (const char* other : {"d", "a", "left", "up", "u"}) key(other);
    EXPECT_TRUE(keysBefore.empty());
    EXPECT_EQ("h", box_->getText());
    // A single-line field drops line breaks, so the paste adds just the two letters after "h",
    // reported as one change.
    type("\xC3\xA9\r\nz\n", InputEvent::Type::Paste);
    EXPECT_EQ("h\xC3\xA9z", box_->getText());
    EXPECT_FALSE(box_->getPlaceholderLabel()->isVisible());
    key("return");

    EXPECT_EQ(nullptr, EditBox::getFocused());
    // The return is reported before the end of editing, and the ignored keys leave no entry.
    const std::vector<std::string> expected = {"began",
                                               "changed:h\xC3\xA9llo",
                                               "changed:h\xC3\xA9ll",
                                               "changed:h\xC3\xA9l",
                                               "changed:h\xC3\xA9",
                                               "changed:h",
                                               "changed:h\xC3\xA9z",
                                               "return",
                                               "ended"};
    EXPECT_EQ(expected, delegate_.events);
    EXPECT_EQ(std::vector<bool>({true, false}), switches_);
    // Keys reach the application again.
    key("escape");
    EXPECT_EQ(std::vector<std::string>({"escape"}), keysBefore);
    EXPECT_FALSE(box_->getCaret()->isVisible());
}

// In this mode the return key adds a line break instead of ending the edit, and a paste has both
// \r\n and a lone \r turned into \n.
TEST_F(EditBoxTest, MultiLineKeepsLineBreaks) {
    box_->setInputMode(EditBox::InputMode::Any);
    box_->openKeyboard();
    type("a");
    key("return");
    type("b\r\nc\rd", InputEvent::Type::Paste);
    EXPECT_EQ("a\nb\nc\nd", box_->getText());
    EXPECT_EQ(box_, EditBox::getFocused());
    EXPECT_EQ(std::find(delegate_.events.begin(), delegate_.events.end(), "return"), delegate_.events.end());
}

// The limit is in letters, not bytes: the accepted text has three letters in four bytes. Input
// that goes over is cut to what fits, and so is text set from code.
TEST_F(EditBoxTest, MaxLengthCountsLetters) {
    box_->setMaxLength(3);
    box_->openKeyboard();
    type("ab");
    type("\xC3\xA9\xC3\xA9");  // only one of the two fits
    EXPECT_EQ("ab\xC3\xA9", box_->getText());
    // Emptied so that the check below shows a fully refused letter causes no change event.
    delegate_.events.clear();
    type("z");
    EXPECT_EQ("ab\xC3\xA9", box_->getText());
    EXPECT_TRUE(delegate_.events.empty());
    box_->setText("\xC3\xA9tudes");
    EXPECT_EQ("\xC3\xA9tu", box_->getText());
}

TEST_F(EditBoxTest, TapOutsideEndsEditingAndAnotherBoxTakesOver) {
    EditBox* other = EditBox::create(Size(200, 40));
    other->setPosition(Vec2(150, 200));
    scene_->addChild(other);

    tap(Vec2(150, 300));
    ASSERT_TRUE(box_->isEditing());
    // One tap must both end the first edit and begin the second, with text going to the new box
    // from then on.
    tap(Vec2(150, 200));
    EXPECT_FALSE(box_->isEditing());
    EXPECT_TRUE(other->isEditing());
    type("x");
    EXPECT_EQ("", box_->getText());
    EXPECT_EQ("x", other->getText());
    tap(Vec2(10, 10));
    EXPECT_EQ(nullptr, EditBox::getFocused());
    EXPECT_EQ(std::vector<std::string>({"began", "ended"}), delegate_.events);
    // Moving between boxes switches text input off and on again, giving two full pairs rather than
    // one.
    EXPECT_EQ(std::vector<bool>({true, false, true, false}), switches_);
}

}  // namespace
