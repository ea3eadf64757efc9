#include "engine/backend/sdl/WindowFit.h"

#include <algorithm>

namespace engine {
namespace {

bool contains(const ScreenRect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

}  // namespace

ScreenRect fitWindow(const WindowRequest& request, const std::vector<ScreenRect>& workAreas,
                     const FrameExtents& frame) {
    ScreenRect out{request.frameX + frame.left, request.frameY + frame.top, request.width, request.height};
    if (workAreas.empty()) return out;
    const ScreenRect* area = nullptr;
    if (request.hasPosition) {
        // Enough of the title bar to take hold of it.
        const int grabX = request.frameX + 40, grabY = request.frameY + std::max(frame.top, 1) / 2;
        for (const ScreenRect& candidate : workAreas)
            if (contains(candidate, grabX, grabY)) {
                area = &candidate;
                break;
            }
    }
    const bool keepPlace = area != nullptr;
    if (!area) area = &workAreas.front();

    const int roomW = std::max(1, area->width - frame.left - frame.right);
    const int roomH = std::max(1, area->height - frame.top - frame.bottom);
    out.width = std::min(std::max(request.width, std::min(request.minWidth, roomW)), roomW);
    out.height = std::min(std::max(request.height, std::min(request.minHeight, roomH)), roomH);

    const int lowX = area->x + frame.left, highX = area->x + frame.left + roomW - out.width;
    const int lowY = area->y + frame.top, highY = area->y + frame.top + roomH - out.height;
    if (keepPlace) {
        out.x = std::clamp(request.frameX + frame.left, lowX, highX);
        out.y = std::clamp(request.frameY + frame.top, lowY, highY);
    } else {
        out.x = lowX + (roomW - out.width) / 2;
        out.y = lowY + (roomH - out.height) / 2;
    }
    return out;
}

}  // namespace engine
