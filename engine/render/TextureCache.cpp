#include "engine/render/TextureCache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "engine/core/Log.h"
#include "engine/core/Singleton.h"
#include "engine/files/FileUtils.h"
#include "engine/nodes/Node.h"
#include "engine/render/RenderBackend.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace {
RenderBackend* currentBackend = nullptr;
unsigned backendChanges = 0;
}  // namespace

RenderBackend* RenderBackend::current() { return currentBackend; }
void RenderBackend::setCurrent(RenderBackend* backend) {
    if (backend != currentBackend) ++backendChanges;
    currentBackend = backend;
}
unsigned RenderBackend::changes() { return backendChanges; }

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

namespace {

// A window grown a little keeps its pictures a little larger than drawn, so
// dragging its edge does not decode everything again at every step; shrunk
// well below, they are decoded again at the exact size.
constexpr float kGrowHeadroom = 1.15f;
constexpr float kShrinkBand = 1.3f;
// A picture held larger than a scene needs is shrunk when it then keeps at
// most this much of its side (about half of its bytes).
constexpr float kShrinkWorthIt = 0.75f;
// A picture this small (pixels as held) decodes on the main thread while it
// waits for a larger one from the decode thread.
constexpr long kSmallDecodePixels = 256 << 10;

// Decoding allocates picture-sized buffers for a moment. Serve those from
// mappings given straight back when freed, and keep a decode thread from
// holding arenas of its own full of freed memory.
void boundAllocator() {
#ifdef __GLIBC__
    [[maybe_unused]] static const bool bounded = [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_ARENA_MAX, 2);
        return true;
    }();
#endif
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace

namespace {
// Backends may outlive the cache at exit (statics go in reverse order).
std::atomic<bool> cacheAlive{false};
std::atomic<void (*)()> decodeThreadCleanup{nullptr};
}  // namespace

TextureCache* TextureCache::getInstance() { return Singleton<TextureCache, AtExit::Destroy>::get(); }

TextureCache::TextureCache() { cacheAlive = true; }

TextureCache::~TextureCache() {
    cacheAlive = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

float TextureCache::wantedScale() const {
    Director* director = Director::getInstance();
    View* view = director->getView();
    const float content = director->getContentScaleFactor();
    if (!view || content <= 0.f) return 1.f;
    const float drawn = std::max(view->getScaleX(), view->getScaleY()) / content;
    return drawn > 0.f ? std::min(1.f, drawn) : 1.f;
}

void TextureCache::ensureScale() {
    if (keptScale_ <= 0.f) keptScale_ = wantedScale();
}

std::vector<Rect> TextureCache::regionsFor(const std::string& path) const {
    auto it = regions_.find(path);
    return it == regions_.end() ? std::vector<Rect>() : it->second;
}

void TextureCache::backendGoing(RenderBackend* backend) {
    if (!cacheAlive) return;
    TextureCache* cache = getInstance();
    std::unique_lock<std::mutex> lock(cache->mutex_);
    for (auto it = cache->pending_.begin(); it != cache->pending_.end();) {
        std::shared_ptr<Job> job = it->second;
        if (job->backend != backend) {
            ++it;
            continue;
        }
        if (job->started) {
            cache->finished_.wait(lock, [&] { return job->done; });
        } else {
            cache->queue_.erase(std::find(cache->queue_.begin(), cache->queue_.end(), job));
        }
        it = cache->pending_.erase(it);
    }
}

bool TextureCache::decode(Job& job) {
    RenderBackend* backend = job.backend;
    if (!backend) return false;
    if (job.intoTexture) {
        auto where = [&] {
            std::unique_lock<std::mutex> lock(mutex_);
            targetMade_.wait(lock, [&] { return job.targetReady; });
            return PixelBlock{job.pixels, job.pitchWords, job.width, job.height};
        };
        job.intoPixels =
            backend->loadImageInto(job.path, job.width, job.height, job.regions, where, &job.opaque);
        if (job.intoPixels) return true;
    }
    return backend->loadImageScaled(job.path, job.scale, job.regions, job.image, &job.fullWidth,
                                    &job.fullHeight);
}

void TextureCache::dropTarget(const std::string& path) { targets_.erase(path); }

bool TextureCache::headerSize(RenderBackend* backend, const std::string& path, int& w, int& h) const {
    // Asked for twice for a background (its drawn scale, then its texture): read once.
    auto known = headerSizes_.find(path);
    if (known == headerSizes_.end()) {
        std::pair<int, int> size(0, 0);
        if (!backend->readImageSize(path, size.first, size.second)) size = {0, 0};
        known = headerSizes_.emplace(path, size).first;
    }
    w = known->second.first;
    h = known->second.second;
    return w > 0 && h > 0;
}

bool TextureCache::planTarget(Job& job, const std::string& path) const {
    // Only pictures whose size the header tells: the texture must be exactly
    // what the decode would make.
    int w = 0, h = 0;
    if (!job.backend->writesTexturesInPlace() || !headerSize(job.backend, path, w, h)) return false;
    job.intoTexture = true;
    job.fullWidth = w;
    job.fullHeight = h;
    job.width = std::max(1, static_cast<int>(std::lround(w * job.scale)));
    job.height = std::max(1, static_cast<int>(std::lround(h * job.scale)));
    return true;
}

void TextureCache::makeTarget(Job& job, const std::string& path) {
    uint32_t* pixels = nullptr;
    int pitch = 0;
    RefPtr<Texture> target =
        job.backend->beginTexture(job.width, job.height, job.fullWidth, job.fullHeight, &pixels, &pitch);
    if (target) targets_[path] = target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.pixels = target ? pixels : nullptr;
        job.pitchWords = pitch;
        job.targetReady = true;
    }
    targetMade_.notify_all();
}

void TextureCache::setRegions(const std::string& fullPath, std::vector<Rect> regions) {
    std::lock_guard<std::mutex> lock(mutex_);
    regions_[fullPath] = std::move(regions);
}

Texture* TextureCache::addImage(const std::string& filename) {
    std::string path = FileUtils::getInstance()->fullPathForFilename(filename);
    if (path.empty()) {
        log("TextureCache: image \"%s\" not found", filename.c_str());
        return nullptr;
    }
    auto it = textures_.find(path);
    if (it != textures_.end()) return it->second.texture.get();
    RenderBackend* backend = RenderBackend::current();
    if (!backend) {
        log("TextureCache: no render backend to load \"%s\"", filename.c_str());
        return nullptr;
    }
    ensureScale();
    std::shared_ptr<Job> job;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto pending = pending_.find(path);
        if (pending != pending_.end()) {
            job = pending->second;
            pending_.erase(pending);
            if (!job->started && !workerBusy_) {
                // Not begun and the thread is idle: decode it here at once.
                queue_.erase(std::find(queue_.begin(), queue_.end(), job));
            } else {
                // Next for the thread: one decode at a time keeps one picture's
                // decoding buffers alive, not two (together they set the peak).
                if (!job->started) {
                    queue_.erase(std::find(queue_.begin(), queue_.end(), job));
                    queue_.push_front(job);
                }
                while (!job->done) {
                    // Waiting anyway: a small picture still queued is decoded
                    // here meanwhile (small enough not to matter to the peak).
                    auto small =
                        std::find_if(queue_.begin(), queue_.end(), [&](const std::shared_ptr<Job>& j) {
                            return j != job && j->intoTexture &&
                                   static_cast<long>(j->width) * j->height <= kSmallDecodePixels;
                        });
                    if (small == queue_.end()) {
                        finished_.wait(lock, [&] { return job->done; });
                        break;
                    }
                    std::shared_ptr<Job> other = *small;
                    queue_.erase(small);
                    run(*other, lock, false);
                    other->done = true;
                    finished_.notify_all();
                }
            }
        }
    }
    // A preload for a larger draw than the window's scale is as good; one made
    // for a smaller window is not.
    if (!job || job->scale < keptScale_) {
        dropTarget(path);
        job = std::make_shared<Job>();
        job->backend = backend;
        job->path = path;
        job->scale = keptScale_;
    }
    if (!job->done) {
        {
            // Read now, not when queued: a sheet's frames may be known only later.
            std::lock_guard<std::mutex> lock(mutex_);
            job->regions = regionsFor(path);
        }
        job->ok = decode(*job);
        job->done = true;
    }
    if (!job->ok) {
        log("TextureCache: cannot read image %s", path.c_str());
        dropTarget(path);
        return nullptr;
    }
    RefPtr<Texture> texture;
    auto target = targets_.find(path);
    if (target != targets_.end()) {
        // Written or not, its memory is no longer handed out.
        backend->finishTexture(target->second.get(), job->opaque);
        if (job->intoPixels) texture = target->second;
        targets_.erase(target);
    }
    int storedW = job->width, storedH = job->height;
    if (!texture) {
        texture = backend->createTexture(job->image, job->fullWidth, job->fullHeight);
        storedW = job->image.width;
        storedH = job->image.height;
    }
    if (!texture) return nullptr;
    textures_[path] = Entry{texture, storedW, storedH, job->scale};
    job.reset();
    giveBackFreedMemory();
    return texture.get();
}

Texture* TextureCache::addImage(const Image& image, const std::string& key) {
    RenderBackend* backend = RenderBackend::current();
    if (!backend || image.empty()) return nullptr;
    RefPtr<Texture> texture = backend->createTexture(image);
    if (!texture) return nullptr;
    memoryTextures_[key] = texture;
    return texture.get();
}

Texture* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = memoryTextures_.find(key);
    return it == memoryTextures_.end() ? nullptr : it->second.get();
}

void TextureCache::preload(const std::vector<std::string>& filenames) {
    for (const std::string& name : filenames) preload(name, 1.f);
}

void TextureCache::preload(const std::string& filename, float drawScale) {
    RenderBackend* backend = RenderBackend::current();
    if (!backend) return;
    ensureScale();
    std::string path = FileUtils::getInstance()->fullPathForFilename(filename);
    auto job = std::make_shared<Job>();
    job->backend = backend;
    job->path = path;
    job->scale = std::min(1.f, keptScale_ * std::max(1.f, drawScale));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (path.empty() || textures_.count(path) || pending_.count(path)) return;
        job->regions = regionsFor(path);
    }
    const bool intoTexture = planTarget(*job, path);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_[path] = job;
        queue_.push_back(job);
    }
    startWorker();
    wake_.notify_one();
    // Made here, on the main thread, while the picture decodes.
    if (intoTexture) makeTarget(*job, path);
}

Size TextureCache::pictureSize(const std::string& filename) const {
    RenderBackend* backend = RenderBackend::current();
    const std::string path = FileUtils::getInstance()->fullPathForFilename(filename);
    const float content = Director::getInstance()->getContentScaleFactor();
    int w = 0, h = 0;
    if (!backend || path.empty() || content <= 0.f || !headerSize(backend, path, w, h)) return Size();
    return Size(w / content, h / content);
}

void TextureCache::startWorker() {
    if (worker_.joinable()) return;
    boundAllocator();
    worker_ = std::thread([this] { work(); });
}

void TextureCache::setDecodeThreadCleanup(void (*cleanup)()) { decodeThreadCleanup = cleanup; }

void TextureCache::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            if (void (*cleanup)() = decodeThreadCleanup.load()) cleanup();
            return;
        }
        std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        workerBusy_ = true;
        run(*job, lock, true);
        workerBusy_ = false;
        job->done = true;
        finished_.notify_all();
    }
}

void TextureCache::run(Job& job, std::unique_lock<std::mutex>& lock, bool giveBack) {
    job.started = true;
    // Read now, not when queued: a sheet's frames may be known only later.
    job.regions = regionsFor(job.path);
    lock.unlock();
    // Decoding only reads the file and fills memory; textures are made on the main thread.
    job.ok = decode(job);
    if (giveBack) giveBackFreedMemory();
    lock.lock();
}

bool TextureCache::rebuild(const std::string& path, Entry& entry, float scale) {
    RenderBackend* backend = RenderBackend::current();
    Job job;
    job.backend = backend;
    job.path = path;
    job.scale = scale;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.regions = regionsFor(path);
    }
    if (!backend || !decode(job) || !backend->replaceTexture(entry.texture.get(), job.image)) {
        log("TextureCache: cannot rebuild %s for the new size", path.c_str());
        return false;
    }
    entry.storedWidth = job.image.width;
    entry.storedHeight = job.image.height;
    entry.scale = scale;
    return true;
}

bool TextureCache::shrink(const std::string& path, Entry& entry, float scale) {
    RenderBackend* backend = RenderBackend::current();
    std::vector<Rect> regions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        regions = regionsFor(path);
    }
    // From the pixels held when they are the whole picture: no decode, and
    // no second copy of the picture at its full size on the way.
    if (!backend || entry.scale < 1.f || !backend->shrinkTexture(entry.texture.get(), scale, regions))
        return rebuild(path, entry, scale);
    const Texture* t = entry.texture.get();
    entry.storedWidth = std::max(1, static_cast<int>(std::lround(t->getPixelsWide() * scale)));
    entry.storedHeight = std::max(1, static_cast<int>(std::lround(t->getPixelsHigh() * scale)));
    entry.scale = scale;
    return true;
}

void TextureCache::matchDrawScale() {
    if (keptScale_ <= 0.f) return;
    const float wanted = wantedScale();
    float next = keptScale_;
    if (wanted > keptScale_ * 1.0001f)
        next = std::min(1.f, wanted * kGrowHeadroom);
    else if (wanted * kShrinkBand < keptScale_)
        next = wanted;
    // At once rather than in the background: the next frame, and any
    // screenshot of it, shows the pictures at their new size.
    bool rebuilt = false;
    if (next != keptScale_) {
        keptScale_ = next;
        for (auto& entry : textures_) rebuild(entry.first, entry.second, keptScale_);
        rebuilt = true;
    }
    // A picture drawn larger than the window's scale (a sprite scaled up) is
    // kept with as many pixels as that draw needs.
    for (auto& entry : textures_) {
        const float needed = std::min(1.f, entry.second.texture->takeLastingDraw());
        if (needed > entry.second.scale * 1.02f)
            rebuilt = rebuild(entry.first, entry.second, needed) || rebuilt;
    }
    if (rebuilt) giveBackFreedMemory();
}

void TextureCache::settle() {
    bool rebuilt = false;
    for (auto& entry : textures_) {
        const Texture* texture = entry.second.texture.get();
        // The scene at rest shows lasting sizes.
        texture->noteLastingDraw(texture->frameDraw());
        const float needed = std::min(1.f, texture->frameDraw());
        if (needed > entry.second.scale * 1.02f) {
            rebuilt = rebuild(entry.first, entry.second, needed) || rebuilt;
            continue;
        }
        // Held larger for an earlier scene (the splash's big logo): back to
        // what this one needs. Old and new pixels are both held for a moment,
        // which is worth it only for a good part of the picture.
        const float peak = std::max(keptScale_, std::min(1.f, texture->sceneDraw()));
        if (keptScale_ > 0.f && peak < entry.second.scale * kShrinkWorthIt)
            rebuilt = shrink(entry.first, entry.second, peak) || rebuilt;
    }
    if (!rebuilt) return;
    giveBackFreedMemory();
    markSceneDirty();
}

void TextureCache::newScene() {
    for (auto& entry : textures_) entry.second.texture->newScene();
}

size_t TextureCache::keptBytes() const {
    size_t bytes = 0;
    for (const auto& entry : textures_)
        bytes += static_cast<size_t>(entry.second.storedWidth) * entry.second.storedHeight * 4;
    return bytes;
}

void TextureCache::removeAll() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.clear();
        // A decode under way finishes first; its result is dropped.
        for (auto& entry : pending_) {
            std::shared_ptr<Job> job = entry.second;
            if (job->started) finished_.wait(lock, [&] { return job->done; });
        }
        pending_.clear();
    }
    targets_.clear();
    headerSizes_.clear();
    textures_.clear();
    memoryTextures_.clear();
    keptScale_ = 0.f;
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
    return Singleton<SpriteFrameCache, AtExit::Destroy>::get();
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
    // The picture is decoded when a frame of it is first drawn (or when a
    // screen asks for it ahead), so start-up decodes only what it shows.
    std::string picture = path.substr(0, path.find_last_of('/') + 1) + textureName->second.asString();
    if (!files->isFileExist(picture)) {
        log("SpriteFrameCache: %s names the missing picture %s", plist.c_str(), picture.c_str());
        return false;
    }
    auto sizeOf = [&](const char* key) {
        auto it = metadata.find(key);
        return it == metadata.end() ? 0.f : it->second.asFloat();
    };
    float sheetW = sizeOf("width"), sheetH = sizeOf("height");
    const std::string directory = path.substr(0, path.find_last_of('/') + 1);
    std::vector<Rect> regions;
    for (const auto& entry : frames) {
        const ValueMap& f = entry.second.asValueMap();
        auto get = [&](const char* key) {
            auto it = f.find(key);
            return it == f.end() ? 0.f : it->second.asFloat();
        };
        // A frame with a picture of its own (a logo drawn far larger than
        // the rest of the sheet): the whole of that picture.
        auto own = f.find("file");
        if (own != f.end()) {
            const std::string& name = own->second.asString();
            const Rect whole(0, 0, get("width"), get("height"));
            if (name.empty() || whole.size.width <= 0 || whole.size.height <= 0 ||
                !files->isFileExist(directory + name)) {
                log("SpriteFrameCache: frame %s of %s names no usable picture", entry.first.c_str(),
                    plist.c_str());
                continue;
            }
            frames_[entry.first] = RefPtr<SpriteFrame>(SpriteFrame::createDeferred(directory + name, whole));
            continue;
        }
        Rect rect(get("x"), get("y"), get("width"), get("height"));
        if (rect.size.width <= 0 || rect.size.height <= 0 || rect.origin.x < 0 || rect.origin.y < 0 ||
            (sheetW > 0 && rect.getMaxX() > sheetW) || (sheetH > 0 && rect.getMaxY() > sheetH)) {
            log("SpriteFrameCache: frame %s of %s lies outside its picture", entry.first.c_str(),
                plist.c_str());
            continue;
        }
        frames_[entry.first] = RefPtr<SpriteFrame>(SpriteFrame::createDeferred(picture, rect));
        regions.push_back(rect);
    }
    TextureCache::getInstance()->setRegions(picture, std::move(regions));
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
