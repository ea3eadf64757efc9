/*
 * Resolves a sound name to a full path and hands it to the installed backend; without one, playing
 * returns -1 and stopping does nothing.
 */
#include "engine/audio/AudioEngine.h"

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"

namespace engine {
namespace {
AudioBackend* audioBackend = nullptr;
AudioObserver* audioObserver = nullptr;
}  // namespace

void AudioEngine::setBackend(AudioBackend* backend) { audioBackend = backend; }

int AudioEngine::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
    std::string path = FileUtils::getInstance()->fullPathForFilename(file);
    if (path.empty()) {
        logWarning("AudioEngine: sound \"%s\" not found", file.c_str());
        return -1;
    }
    // Told once the file is found but before playback, so it also hears effects that no backend
    // plays.
    if (audioObserver) audioObserver->effectPlayed(file);
    return audioBackend ? audioBackend->play(path, loop, pitch, pan, gain) : -1;
}

void AudioEngine::stopAllEffects() {
    if (audioBackend) audioBackend->stopAll();
}

void AudioEngine::setObserver(AudioObserver* observer) { audioObserver = observer; }

}  // namespace engine
