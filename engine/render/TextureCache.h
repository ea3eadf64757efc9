// Loaded textures by full path, and sprite-sheet frames by name.
#pragma once

#include <future>
#include <string>
#include <unordered_map>
#include <vector>
#include <unordered_set>

#include "engine/core/Ref.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"

namespace engine {

class TextureCache {
public:
    static TextureCache* getInstance();
    // Looks the file up through the search paths; null (one log line) when
    // it is missing or unreadable.
    Texture* addImage(const std::string& filename);
    // Starts decoding these files on worker threads; a later addImage of one
    // of them waits for its decode instead of starting its own. Start-up
    // uses it so the big pictures decode side by side.
    void preload(const std::vector<std::string>& filenames);
    void removeAll();

private:
    struct Decoded {
        bool ok = false;
        Image image;
    };
    std::unordered_map<std::string, RefPtr<Texture>> textures_;
    std::unordered_map<std::string, std::future<Decoded>> pending_;
};

class SpriteFrameCache {
public:
    static SpriteFrameCache* getInstance();
    // Reads a sprite-sheet description (plist: "frames" -> name -> x, y,
    // width, height in pixels; "metadata" -> textureFileName next to it).
    bool addSpriteFramesWithFile(const std::string& plist);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    void removeAll();

private:
    std::unordered_map<std::string, RefPtr<SpriteFrame>> frames_;
    std::unordered_set<std::string> loadedFiles_;
};

}  // namespace engine
