// Loaded textures by full path, and sprite-sheet frames by name.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Singleton.h"
#include "engine/core/Types.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"

namespace engine {

class RenderBackend;

// Pictures are kept at the size they are drawn, not at the size of their
// files: the texture's logical size stays that of the file (frame rects are
// measured in it) while the backend holds only the drawn pixels.
class TextureCache {
public:
    static TextureCache* getInstance();
    ~TextureCache();
    // Looks the file up through the search paths; null (one log line) when
    // it is missing or unreadable.
    Texture* addImage(const std::string& filename);
    // A picture that is no file (a download), kept under `key` from now on,
    // at its full size (there is no file to decode it again from).
    Texture* addImage(const Image& image, const std::string& key);
    Texture* getTextureForKey(const std::string& key) const;
    // Queues these files for decoding, in this order, on the one decode
    // thread; a later addImage of one of them takes its result (or decodes
    // it at once if the thread has not got to it yet).
    void preload(const std::vector<std::string>& filenames);
    // The same for a picture known to be drawn drawScale times as large as
    // the window's scale (a background scaled to cover the window): decoded
    // at that size, so its first draw needs no resampling and no second decode.
    void preload(const std::string& filename, float drawScale);
    // A picture's size in points, read from its file's header without
    // decoding it; zero when it cannot be told that way.
    Size pictureSize(const std::string& filename) const;
    // The frames of a sprite sheet (picture pixels, y down), resampled one by
    // one so neighbours never bleed into each other. Set before the picture
    // is first loaded.
    void setRegions(const std::string& fullPath, std::vector<Rect> regions);
    // Compares the scale pictures are drawn at now with the one they are kept
    // at and decodes the loaded ones again when it has moved out of band
    // (the window changed its size class). Called before every draw.
    void matchDrawScale();
    // The scene has been at rest for a while: the sizes of its last frame are
    // lasting ones, so pictures drawn larger than held are rebuilt now (and
    // the scene drawn again), and pictures held larger than this scene has
    // drawn them since newScene() go back to the window's size.
    void settle();
    // Another scene runs: what earlier scenes drew larger no longer counts.
    void newScene();
    // Kept pixels per picture pixel (at most 1).
    float keptScale() const { return keptScale_; }
    // A backend is going away: decodes queued for it are dropped and one under
    // way is waited for, so the decode thread never calls into it after.
    // Safe to call also when the cache itself is already gone (at exit).
    static void backendGoing(RenderBackend* backend);
    // Run on the decode thread as it ends: a backend's libraries may keep
    // per-thread state (an error message) that only the thread can free.
    static void setDecodeThreadCleanup(void (*cleanup)());
    // Pixels held by the backend for the loaded pictures.
    size_t keptBytes() const;
    void removeAll();

private:
    struct Job {
        RenderBackend* backend = nullptr;
        std::string path;
        float scale = 1.f;
        std::vector<Rect> regions;
        bool started = false;
        bool done = false;
        bool ok = false;
        Image image;
        int fullWidth = 0;
        int fullHeight = 0;
        // A whole picture decodes straight into a texture's own memory, which
        // the main thread makes while the decode runs (see targets_):
        // width x height, the picture's size as its header tells.
        bool intoTexture = false;
        int width = 0, height = 0;
        bool targetReady = false;  // under mutex_; pixels null when none could be made
        uint32_t* pixels = nullptr;
        int pitchWords = 0;
        bool intoPixels = false;  // the pixels are there, not in image
        bool opaque = false;
    };
    struct Entry {
        RefPtr<Texture> texture;
        int storedWidth = 0;
        int storedHeight = 0;
        float scale = 0.f;  // kept pixels per picture pixel
    };
    friend class Singleton<TextureCache, AtExit::Destroy>;
    TextureCache();
    float wantedScale() const;
    bool shrink(const std::string& path, Entry& entry, float scale);
    void ensureScale();
    bool decode(Job& job);
    bool planTarget(Job& job, const std::string& path) const;
    void makeTarget(Job& job, const std::string& path);
    void dropTarget(const std::string& path);
    bool headerSize(RenderBackend* backend, const std::string& path, int& w, int& h) const;
    void startWorker();
    bool rebuild(const std::string& path, Entry& entry, float scale);
    void work();
    // Decodes a job taken off the queue: called, and back, with mutex_ held.
    // giveBack: hand the decode's freed memory back to the system after.
    void run(Job& job, std::unique_lock<std::mutex>& lock, bool giveBack);
    std::vector<Rect> regionsFor(const std::string& path) const;

    std::unordered_map<std::string, Entry> textures_;
    // Pictures that are no files: kept whole, never decoded again.
    std::unordered_map<std::string, RefPtr<Texture>> memoryTextures_;
    std::unordered_map<std::string, std::vector<Rect>> regions_;
    float keptScale_ = 0.f;  // 0 until the first picture fixes it

    // Decode thread: the queue and the jobs not yet taken, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::condition_variable targetMade_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::unordered_map<std::string, std::shared_ptr<Job>> pending_;
    // Textures made ahead for pending jobs to decode into. Main thread only:
    // jobs hold just the raw memory, so a job ending on the decode thread
    // never releases a texture there.
    std::unordered_map<std::string, RefPtr<Texture>> targets_;
    // Picture sizes read from file headers, by full path (main thread only).
    mutable std::unordered_map<std::string, std::pair<int, int>> headerSizes_;
    bool stopping_ = false;
    bool workerBusy_ = false;  // a decode is under way on the thread
    std::thread worker_;
};

class SpriteFrameCache {
public:
    static SpriteFrameCache* getInstance();
    // Reads a sprite-sheet description (plist: "frames" -> name -> x, y,
    // width, height in pixels; "metadata" -> textureFileName next to it).
    // The picture is decoded when a frame of it is first drawn.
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
