#include "engine/audio/AudioEngine.h"

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"

namespace engine {
namespace {
AudioBackend* audioBackend = nullptr;
bool recording = false;
std::vector<std::string>& played() {
    static std::vector<std::string> list;
    return list;
}
}  // namespace

void AudioEngine::setBackend(AudioBackend* backend) { audioBackend = backend; }

int AudioEngine::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
    std::string path = FileUtils::getInstance()->fullPathForFilename(file);
    if (path.empty()) {
        logWarning("AudioEngine: sound \"%s\" not found", file.c_str());
        return -1;
    }
    if (recording) played().push_back(file);
    return audioBackend ? audioBackend->play(path, loop, pitch, pan, gain) : -1;
}

void AudioEngine::stopAllEffects() {
    if (audioBackend) audioBackend->stopAll();
}

const std::vector<std::string>& AudioEngine::playedEffects() { return played(); }

void AudioEngine::clearPlayedEffects() { played().clear(); }

void AudioEngine::setRecording(bool on) {
    recording = on;
    if (!on) played().clear();
}

}  // namespace engine
