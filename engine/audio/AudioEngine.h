// Sound effects. The backend plays them; the engine resolves paths and, only
// while recording is on, keeps the list of effects played (the script
// driver's state report and the tests turn it on; a real session keeps
// nothing).
#pragma once

#include <string>
#include <vector>

namespace engine {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual int play(const std::string& fullPath, bool loop, float pitch, float pan, float gain) = 0;
    virtual void stopAll() = 0;
};

class AudioEngine {
public:
    static void setBackend(AudioBackend* backend);
    // Returns the effect id, or -1 when it could not be played (file missing, no device).
    static int playEffect(const std::string& file, bool loop = false, float pitch = 1.f, float pan = 0.f,
                          float gain = 1.f);
    static void stopAllEffects();
    // Off by default. Turning it off also forgets what was kept.
    static void setRecording(bool on);
    // Every effect handed to playback while recording, in order, as the name
    // it was asked for.
    static const std::vector<std::string>& playedEffects();
    static void clearPlayedEffects();
};

}  // namespace engine
