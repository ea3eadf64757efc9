// Packs named pictures into one sprite-sheet image and writes the frame list
// as an XML property list the game's sprite-frame cache reads.
#pragma once

#include <string>
#include <vector>

#include "Raster.h"

namespace assetgen {

struct PackedFrame {
    std::string name;
    const Canvas* picture = nullptr;
    int x = 0, y = 0;
};

class SheetPacker {
public:
    static constexpr int kPadding = 2;
    static constexpr int kMaxSide = 4096;

    void add(const std::string& name, const Canvas* picture);
    // A frame listed in the sheet but saved as a picture of its own (the
    // caller writes that file): one drawn much larger than the rest of the
    // sheet would otherwise make the whole sheet be kept that large.
    void addOwnFile(const std::string& name, const Canvas* picture);
    // Chooses the sheet width that gives the smallest image; false when nothing fits.
    bool pack();
    bool write(const std::string& directory, const std::string& sheetName) const;

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<PackedFrame>& frames() const { return frames_; }

private:
    int shelfPack(int sheetWidth, bool place);

    std::vector<PackedFrame> frames_;
    std::vector<PackedFrame> ownFiles_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace assetgen
