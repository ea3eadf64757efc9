/*
 * Places pictures on one sheet, then writes the sheet as a PNG and its frame list as a property
 * list. Pictures are added first, pack() then fixes the sheet size and each frame's position, and
 * write() copies the pixels to those positions, so the calls must come in that order. Frames with
 * a file of their own take no part in the packing and turn up in the list alone. Both lists are
 * written in name order, so the order of adding distinct names does not show there.
 */
#include "SheetPacker.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace assetgen {

// Keeps the pointer without owning the picture, which must stay alive until write() has returned.
void SheetPacker::add(const std::string& name, const Canvas* picture) {
    frames_.push_back(PackedFrame{name, picture, 0, 0});
}

// Sorted on every insertion, because pack() does not touch this list.
void SheetPacker::addOwnFile(const std::string& name, const Canvas* picture) {
    ownFiles_.push_back(PackedFrame{name, picture, 0, 0});
    std::stable_sort(ownFiles_.begin(), ownFiles_.end(),
                     [](const PackedFrame& a, const PackedFrame& b) { return a.name < b.name; });
}

// Returns the height needed at this width, or -1 when a frame is too wide. With `place` false it
// is a trial that changes no frame. At width 256, frames of 100x50, 100x40 and 60x30 put two on
// the first shelf; the third would reach 268, so it opens a shelf at y = 54 and the height is 54 +
// 30 + 2 = 86.
int SheetPacker::shelfPack(int sheetWidth, bool place) {
    // Shelves filled tallest first; the padding sits between frames and
    // around the border, so linear filtering never samples a neighbour.
    int x = kPadding, y = kPadding, shelfHeight = 0;
    for (PackedFrame& f : frames_) {
        int w = f.picture->width(), h = f.picture->height();
        // Checked before wrapping, so a frame that passes is sure to fit on an empty shelf.
        if (w + 2 * kPadding > sheetWidth) return -1;
        if (x + w + kPadding > sheetWidth) {
            x = kPadding;
            y += shelfHeight + kPadding;
            shelfHeight = 0;
        }
        if (place) {
            f.x = x;
            f.y = y;
        }
        x += w + kPadding;
        shelfHeight = std::max(shelfHeight, h);
    }
    return y + shelfHeight + kPadding;
}

// Tries each width in steps of 32 and keeps the one with the shortest longer side. With no frames
// at all it still succeeds, with a 256 x 4 sheet.
bool SheetPacker::pack() {
    // Tallest first means the first frame of a shelf sets its height and the later ones waste
    // little space.
    std::stable_sort(frames_.begin(), frames_.end(), [](const PackedFrame& a, const PackedFrame& b) {
        return a.picture->height() > b.picture->height();
    });
    // The smallest square that holds the sheet: squarer sheets are kinder to
    // texture limits than the thinnest strip of the same area.
    long bestArea = -1;
    int bestSide = 0;
    int bestWidth = 0;
    for (int w = 256; w <= kMaxSide; w += 32) {
        int h = shelfPack(w, false);
        if (h < 0 || h > kMaxSide) continue;
        long area = static_cast<long>(w) * h;
        int side = std::max(w, h);
        // Area breaks ties: 480 x 512 and 512 x 300 both have a side of 512, and the second wins.
        if (bestArea < 0 || side < bestSide || (side == bestSide && area < bestArea)) {
            bestArea = area;
            bestSide = side;
            bestWidth = w;
        }
    }
    if (bestArea < 0) return false;
    width_ = bestWidth;
    // The frames are still in the order of the trials, so this yields the height already accepted.
    height_ = shelfPack(bestWidth, true);
    // Must follow the placing, since shelfPack depends on the height order. The positions travel
    // with the frames.
    std::stable_sort(frames_.begin(), frames_.end(),
                     [](const PackedFrame& a, const PackedFrame& b) { return a.name < b.name; });
    return true;
}

// Writes the PNG before the list, so a failure on the list leaves the new PNG behind.
bool SheetPacker::write(const std::string& directory, const std::string& sheetName) const {
    Canvas sheet(width_, height_);
    for (const PackedFrame& f : frames_) {
        for (int y = 0; y < f.picture->height(); ++y)
            for (int x = 0; x < f.picture->width(); ++x) {
                const float* src = f.picture->pixel(x, y);
                float* dst = sheet.pixel(f.x + x, f.y + y);
                // Copied rather than blended, as frames do not overlap; the padding stays
                // transparent.
                for (int c = 0; c < 4; ++c) dst[c] = src[c];
            }
    }
    std::string pngName = sheetName + ".png";
    SDL_Surface* surface = sheet.toSurface(true);
    if (!surface || IMG_SavePNG(surface, (directory + "/" + pngName).c_str()) != 0) {
        std::fprintf(stderr, "assetgen: cannot write %s: %s\n", pngName.c_str(), SDL_GetError());
        // SDL_FreeSurface ignores null, so this serves both failures.
        SDL_FreeSurface(surface);
        return false;
    }
    SDL_FreeSurface(surface);

    std::ofstream out(directory + "/" + sheetName + ".plist");
    if (!out) return false;
    auto integer = [&out](const char* key, int value) {
        out << "\t\t\t<key>" << key << "</key>\n\t\t\t<integer>" << value << "</integer>\n";
    };
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n\t<key>frames</key>\n\t<dict>\n";
    for (const PackedFrame& f : frames_) {
        out << "\t\t<key>" << f.name << "</key>\n\t\t<dict>\n";
        integer("x", f.x);
        integer("y", f.y);
        integer("width", f.picture->width());
        integer("height", f.picture->height());
        out << "\t\t</dict>\n";
    }
    // These entries carry a `file` key in place of x and y.
    for (const PackedFrame& f : ownFiles_) {
        out << "\t\t<key>" << f.name << "</key>\n\t\t<dict>\n";
        out << "\t\t\t<key>file</key>\n\t\t\t<string>" << f.name << "</string>\n";
        integer("width", f.picture->width());
        integer("height", f.picture->height());
        out << "\t\t</dict>\n";
    }
    out << "\t</dict>\n\t<key>metadata</key>\n\t<dict>\n"
        << "\t\t<key>textureFileName</key>\n\t\t<string>" << pngName << "</string>\n"
        << "\t\t<key>width</key>\n\t\t<integer>" << width_ << "</integer>\n"
        << "\t\t<key>height</key>\n\t\t<integer>" << height_ << "</integer>\n"
        << "\t</dict>\n</dict>\n</plist>\n";
    return static_cast<bool>(out);
}

}  // namespace assetgen
