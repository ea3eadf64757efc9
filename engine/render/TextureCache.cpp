#include "engine/render/TextureCache.h"

#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/render/RenderBackend.h"

namespace engine {
namespace {
RenderBackend* currentBackend = nullptr;
}

RenderBackend* RenderBackend::current() { return currentBackend; }
void RenderBackend::setCurrent(RenderBackend* backend) { currentBackend = backend; }

Size Texture::getContentSize() const {
    float scale = Director::getInstance()->getContentScaleFactor();
    return Size(width_ / scale, height_ / scale);
}

SpriteFrame* SpriteFrame::create(Texture* texture, const Rect& rectInPixels) {
    auto* frame = new SpriteFrame();
    frame->texture_.reset(texture);
    frame->rect_ = rectInPixels;
    frame->autorelease();
    return frame;
}

SpriteFrame* SpriteFrame::createDeferred(const std::string& texturePath, const Rect& rectInPixels) {
    auto* frame = new SpriteFrame();
    frame->texturePath_ = texturePath;
    frame->rect_ = rectInPixels;
    frame->autorelease();
    return frame;
}

Texture* SpriteFrame::getTexture() const {
    if (!texture_ && !texturePath_.empty()) {
        texture_.reset(TextureCache::getInstance()->addImage(texturePath_));
        // One attempt: a picture that cannot be read is not retried every frame.
        if (!texture_) texturePath_.clear();
    }
    return texture_.get();
}

Size SpriteFrame::getOriginalSize() const {
    float scale = Director::getInstance()->getContentScaleFactor();
    return Size(rect_.size.width / scale, rect_.size.height / scale);
}

TextureCache* TextureCache::getInstance() {
    static TextureCache cache;
    return &cache;
}

Texture* TextureCache::addImage(const std::string& filename) {
    std::string path = FileUtils::getInstance()->fullPathForFilename(filename);
    if (path.empty()) {
        log("TextureCache: image \"%s\" not found", filename.c_str());
        return nullptr;
    }
    auto it = textures_.find(path);
    if (it != textures_.end()) return it->second.get();
    RenderBackend* backend = RenderBackend::current();
    if (!backend) {
        log("TextureCache: no render backend to load \"%s\"", filename.c_str());
        return nullptr;
    }
    Image image;
    bool ok;
    auto pending = pending_.find(path);
    if (pending != pending_.end()) {
        Decoded decoded = pending->second.get();
        pending_.erase(pending);
        ok = decoded.ok;
        image = std::move(decoded.image);
    } else {
        ok = backend->loadImage(path, image);
    }
    if (!ok) {
        log("TextureCache: cannot read image %s", path.c_str());
        return nullptr;
    }
    RefPtr<Texture> texture = backend->createTexture(image);
    if (!texture) return nullptr;
    textures_[path] = texture;
    return texture.get();
}

void TextureCache::preload(const std::vector<std::string>& filenames) {
    RenderBackend* backend = RenderBackend::current();
    if (!backend) return;
    for (const std::string& name : filenames) {
        std::string path = FileUtils::getInstance()->fullPathForFilename(name);
        if (path.empty() || textures_.count(path) || pending_.count(path)) continue;
        // Decoding only reads the file and fills memory; textures are made on the main thread.
        pending_[path] = std::async(std::launch::async, [backend, path] {
            Decoded decoded;
            decoded.ok = backend->loadImage(path, decoded.image);
            return decoded;
        });
    }
}

void TextureCache::removeAll() {
    for (auto& entry : pending_) entry.second.wait();
    pending_.clear();
    textures_.clear();
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
    static SpriteFrameCache cache;
    return &cache;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    FileUtils* files = FileUtils::getInstance();
    std::string path = files->fullPathForFilename(plist);
    if (path.empty()) {
        log("SpriteFrameCache: sprite sheet \"%s\" not found", plist.c_str());
        return false;
    }
    ValueMap sheet = files->getValueMapFromFile(path);
    const ValueMap& frames = sheet["frames"].asValueMap();
    const ValueMap& metadata = sheet["metadata"].asValueMap();
    auto textureName = metadata.find("textureFileName");
    if (frames.empty() || textureName == metadata.end()) {
        log("SpriteFrameCache: %s is not a sprite sheet", path.c_str());
        return false;
    }
    // The picture itself is decoded on a worker and made a texture when a
    // frame of it is first drawn, so start-up waits only for what it shows.
    std::string picture = path.substr(0, path.find_last_of('/') + 1) + textureName->second.asString();
    if (!files->isFileExist(picture)) {
        log("SpriteFrameCache: %s names the missing picture %s", plist.c_str(), picture.c_str());
        return false;
    }
    TextureCache::getInstance()->preload({picture});
    auto sizeOf = [&](const char* key) {
        auto it = metadata.find(key);
        return it == metadata.end() ? 0.f : it->second.asFloat();
    };
    float sheetW = sizeOf("width"), sheetH = sizeOf("height");
    for (const auto& entry : frames) {
        const ValueMap& f = entry.second.asValueMap();
        auto get = [&](const char* key) {
            auto it = f.find(key);
            return it == f.end() ? 0.f : it->second.asFloat();
        };
        Rect rect(get("x"), get("y"), get("width"), get("height"));
        if (rect.size.width <= 0 || rect.size.height <= 0 || rect.origin.x < 0 || rect.origin.y < 0 ||
            (sheetW > 0 && rect.getMaxX() > sheetW) || (sheetH > 0 && rect.getMaxY() > sheetH)) {
            log("SpriteFrameCache: frame %s of %s lies outside its picture", entry.first.c_str(), plist.c_str());
            continue;
        }
        frames_[entry.first] = RefPtr<SpriteFrame>(SpriteFrame::createDeferred(picture, rect));
    }
    loadedFiles_.insert(plist);
    return true;
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
    return loadedFiles_.count(plist) != 0;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    auto it = frames_.find(name);
    return it == frames_.end() ? nullptr : it->second.get();
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    frames_[name] = RefPtr<SpriteFrame>(frame);
}

void SpriteFrameCache::removeAll() {
    frames_.clear();
    loadedFiles_.clear();
}

}  // namespace engine
