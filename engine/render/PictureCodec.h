// Picture decoding and encoding as the backend offers it: files and bytes in
// memory to pixels, at the size they are drawn, on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Types.h"
#include "engine/render/Image.h"

namespace engine {

// Where a whole picture's pixels go: width x height ARGB8888 words,
// pitchWords a row (a texture's own memory).
struct PixelBlock {
    uint32_t* pixels = nullptr;
    int pitchWords = 0;
    int width = 0;
    int height = 0;
};

class PictureCodec {
public:
    virtual ~PictureCodec() = default;

    // Must be safe to call from worker threads (it only decodes).
    virtual bool loadImage(const std::string& path, Image& out) = 0;
    // Decodes at `scale` (at most 1) of the picture's size, also on worker
    // threads. Each region (picture pixels, y down) is resampled on its own, so
    // neighbours on a sprite sheet never bleed into each other; pixels outside
    // every region stay transparent; no regions means the whole picture. The
    // picture's own size goes to fullWidth/fullHeight.
    virtual bool loadImageScaled(const std::string& path, float /*scale*/,
                                 const std::vector<Rect>& /*regions*/, Image& out, int* fullWidth,
                                 int* fullHeight) {
        if (!loadImage(path, out)) return false;
        *fullWidth = out.width;
        *fullHeight = out.height;
        return true;
    }
    // Decodes a picture, on any thread, and scales it to width x height into
    // the block `where` hands out once the picture is decoded (it may wait for
    // the block to be made); regions as for loadImageScaled. False when the
    // block has no pixels or the file cannot be read. *opaque tells whether
    // every pixel came out opaque.
    virtual bool loadImageInto(const std::string& /*path*/, int /*width*/, int /*height*/,
                               const std::vector<Rect>& /*regions*/,
                               const std::function<PixelBlock()>& /*where*/, bool* /*opaque*/) {
        return false;
    }
    // The picture's size in pixels from its file's header, without decoding
    // it; false when the backend cannot tell that way.
    virtual bool readImageSize(const std::string& /*path*/, int& /*width*/, int& /*height*/) { return false; }
    // Decodes a picture held in memory (a download). Backends that cannot answer false.
    virtual bool decodeImage(const std::string& /*bytes*/, Image& /*out*/) { return false; }
    // Rgb drops the alpha channel, for pictures that leave the game (shares)
    // and would otherwise show their transparent parts however the viewer likes.
    virtual bool savePng(const Image& image, const std::string& path, PngChannels channels) = 0;
};

}  // namespace engine
