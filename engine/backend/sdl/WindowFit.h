// Where a window goes on the screens there are now: a place remembered from
// an earlier run may lie on a monitor since unplugged, or be larger than the
// work area of a smaller screen. Plain arithmetic on rectangles, no SDL, so
// it is tested without a display.
#pragma once

#include <vector>

namespace engine {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the window manager's frame adds around the window on each side.
struct FrameExtents {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

struct WindowRequest {
    bool hasPosition = false;  // frameX, frameY: where the frame's top-left corner was
    int frameX = 0;
    int frameY = 0;
    int width = 0;  // the window's inside, without the frame
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
};

// The window's inside (position and size, in screen coordinates) such that
// it and its frame lie wholly in one work area: the one under the remembered
// place (some of the title bar on it), else the first. A place off every
// work area is dropped and the window centred; a size too large for the
// work area shrinks to it, keeping the smallest size only where it fits.
ScreenRect fitWindow(const WindowRequest& request, const std::vector<ScreenRect>& workAreas,
                     const FrameExtents& frame);

}  // namespace engine
