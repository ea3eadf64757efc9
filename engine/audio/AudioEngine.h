// Sound effects. The backend plays them; the engine resolves paths. It keeps
// no list of what was played: the script driver's state report and the
// tests install an observer for that.
#pragma once

#include <string>

namespace engine {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual int play(const std::string& fullPath, bool loop, float pitch, float pan, float gain) = 0;
    virtual void stopAll() = 0;
};

class AudioObserver {
public:
    virtual ~AudioObserver() = default;
    // An effect handed to playback, as the name it was asked for.
    virtual void effectPlayed(const std::string& file) = 0;
};

class AudioEngine {
public:
    static void setBackend(AudioBackend* backend);
    // Returns the effect id, or -1 when it could not be played (file missing, no device).
    static int playEffect(const std::string& file, bool loop = false, float pitch = 1.f, float pan = 0.f,
                          float gain = 1.f);
    static void stopAllEffects();
    // Not owned; null removes it.
    static void setObserver(AudioObserver* observer);
};

}  // namespace engine
