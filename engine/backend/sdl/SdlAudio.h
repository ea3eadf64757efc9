// Sound effects over SDL_mixer. The device opens on the first play; without a
// device every play answers -1. Pitch is ignored: SDL_mixer cannot resample per play.
#pragma once

#include <string>
#include <unordered_map>

#include "engine/audio/AudioEngine.h"

struct Mix_Chunk;

namespace engine {

class SdlAudio : public AudioBackend {
public:
    // A disabled backend never opens a device (headless runs) and answers -1.
    explicit SdlAudio(bool enabled = true) : enabled_(enabled) {}
    ~SdlAudio() override;

    // Returns the mixer channel, or -1.
    int play(const std::string& fullPath, bool loop, float pitch, float pan, float gain) override;
    void stopAll() override;
    // Halts playback, frees every cached sound and closes the device.
    void shutdown();

private:
    bool ensureOpen();
    Mix_Chunk* chunk(const std::string& path);

    bool enabled_;
    bool open_ = false;
    bool failed_ = false;
    // A failed load is cached as null so a missing file is reported once.
    std::unordered_map<std::string, Mix_Chunk*> chunks_;
};

}  // namespace engine
