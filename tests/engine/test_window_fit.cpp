// Where a remembered window goes on the screens there are now.
#include <gtest/gtest.h>

#include <vector>

#include "engine/backend/sdl/WindowFit.h"

namespace {

using engine::FrameExtents;
using engine::ScreenRect;
using engine::WindowRequest;

// The window and its frame lie inside the area.
bool within(const ScreenRect& inside, const FrameExtents& f, const ScreenRect& area) {
    return inside.x - f.left >= area.x && inside.y - f.top >= area.y &&
           inside.x + inside.width + f.right <= area.x + area.width &&
           inside.y + inside.height + f.bottom <= area.y + area.height;
}

TEST(WindowFit, TheWholeWindowLandsOnAScreenThereIsNow) {
    const ScreenRect laptop{0, 0, 1366, 768};
    const ScreenRect monitor{1366, -200, 1920, 1200};
    const FrameExtents openbox{20, 1, 5, 1};
    const FrameExtents none{};
    const struct {
        const char* what;
        WindowRequest request;
        std::vector<ScreenRect> screens;
        FrameExtents frame;
        ScreenRect expected;
    } cases[] = {
        // Where it was, frame and all: opened again it does not move.
        {"kept", {true, 200, 100, 432, 600, 384, 384}, {laptop}, openbox, {201, 120, 432, 600}},
        {"kept without a frame", {true, 200, 100, 432, 600, 384, 384}, {laptop}, none, {200, 100, 432, 600}},
        // The default height of 768 on a 768 screen leaves room for the title bar.
        {"default size centred", {false, 0, 0, 432, 768, 384, 384}, {laptop}, openbox, {467, 20, 432, 743}},
        {"on the monitor",
         {true, 2000, 0, 432, 768, 384, 384},
         {laptop, monitor},
         openbox,
         {2001, 20, 432, 768}},
        {"monitor unplugged", {true, 2000, 0, 432, 768, 384, 384}, {laptop}, openbox, {467, 20, 432, 743}},
        {"far off to the left",
         {true, -3000, 200, 432, 600, 384, 384},
         {laptop},
         openbox,
         {467, 91, 432, 600}},
        // Its top edge still on the screen: moved down until the title bar is.
        {"title bar above the screen",
         {true, 300, -10, 432, 600, 384, 384},
         {laptop},
         openbox,
         {301, 20, 432, 600}},
        // Partly off the right and bottom edges: pushed back in, not centred.
        {"over the corner", {true, 1200, 500, 432, 600, 384, 384}, {laptop}, openbox, {933, 163, 432, 600}},
        {"larger than the screen",
         {true, 100, 100, 1600, 1200, 384, 384},
         {laptop},
         openbox,
         {1, 20, 1364, 743}},
        // The smallest size gives way only to a screen smaller still.
        {"below the smallest", {true, 100, 100, 200, 200, 384, 384}, {laptop}, openbox, {101, 120, 384, 384}},
        {"tiny screen", {false, 0, 0, 432, 768, 384, 384}, {{0, 0, 320, 240}}, none, {0, 0, 320, 240}},
        {"work area below a panel",
         {false, 0, 0, 432, 768, 384, 384},
         {{0, 32, 1366, 736}},
         openbox,
         {467, 52, 432, 711}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenRect got = engine::fitWindow(c.request, c.screens, c.frame);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        bool onOne = false;
        for (const ScreenRect& s : c.screens) onOne = onOne || within(got, c.frame, s);
        EXPECT_TRUE(onOne);
    }
}

// A place written from where the window now is gives the same window again.
TEST(WindowFit, AFittedPlaceIsAFixedPoint) {
    const std::vector<ScreenRect> screens{{0, 0, 1366, 768}};
    const FrameExtents frame{20, 1, 5, 1};
    WindowRequest request{true, 5000, 5000, 1600, 1200, 384, 384};
    ScreenRect first = engine::fitWindow(request, screens, frame);
    for (int run = 0; run < 3; ++run) {
        request = WindowRequest{
            true, first.x - frame.left, first.y - frame.top, first.width, first.height, 384, 384};
        const ScreenRect again = engine::fitWindow(request, screens, frame);
        EXPECT_EQ(again.x, first.x);
        EXPECT_EQ(again.y, first.y);
        EXPECT_EQ(again.width, first.width);
        EXPECT_EQ(again.height, first.height);
    }
}

}  // namespace
