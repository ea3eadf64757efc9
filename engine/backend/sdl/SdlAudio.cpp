#include "engine/backend/sdl/SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"

namespace engine {
namespace {
constexpr int kChannels = 16;

// alsa-lib writes its own lines to stderr when it finds no card (eight of
// them for one failed open); the warning below already says all a player
// needs. Its handler is set through the library SDL loaded, so the game
// neither links nor includes ALSA.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaMessages() {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "alsa") != 0) return;
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(quietAlsa);
    dlclose(alsa);  // SDL holds its own reference
}
}  // namespace

SdlAudio::~SdlAudio() { shutdown(); }

bool SdlAudio::ensureOpen() {
    if (open_) return true;
    if (failed_ || !enabled_) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logWarning("audio: no audio device (%s); effects are silent", SDL_GetError());
        failed_ = true;
        return false;
    }
    silenceAlsaMessages();
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        logWarning("audio: cannot open audio (%s); effects are silent", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        failed_ = true;
        return false;
    }
    // Decoders for compressed effects; WAV needs none, and a missing one only fails that file.
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    Mix_AllocateChannels(kChannels);
    open_ = true;
    return true;
}

Mix_Chunk* SdlAudio::chunk(const std::string& path) {
    auto it = chunks_.find(path);
    if (it != chunks_.end()) return it->second;
    Mix_Chunk* c = Mix_LoadWAV(path.c_str());
    if (!c) logWarning("audio: cannot load %s: %s", path.c_str(), Mix_GetError());
    chunks_.emplace(path, c);
    return c;
}

int SdlAudio::play(const std::string& fullPath, bool loop, float /*pitch*/, float pan, float gain) {
    if (!ensureOpen()) return -1;
    Mix_Chunk* c = chunk(fullPath);
    if (!c) return -1;
    // Pick the channel first so volume and pan are in place before the first sample.
    int channel = Mix_GroupAvailable(-1);
    if (channel < 0) return -1;
    // Adding 0.5 rounds to the nearest step: gain 0.7 gives 90.1, so volume 90 of 128.
    Mix_Volume(channel, static_cast<int>(std::clamp(gain, 0.f, 1.f) * MIX_MAX_VOLUME + 0.5f));
    pan = std::clamp(pan, -1.f, 1.f);
    // Only the side away from the sound is turned down: pan 0.5 gives left 127, right 255.
    const auto left = static_cast<Uint8>(255.f * (pan > 0.f ? 1.f - pan : 1.f));
    const auto right = static_cast<Uint8>(255.f * (pan < 0.f ? 1.f + pan : 1.f));
    Mix_SetPanning(channel, left, right);  // 255/255 removes the effect from a reused channel
    return Mix_PlayChannel(channel, c, loop ? -1 : 0);
}

void SdlAudio::stopAll() {
    if (open_) Mix_HaltChannel(-1);
}

void SdlAudio::shutdown() {
    // Channels stop before their chunks are freed, and the chunks go before the mixer closes.
    if (open_) Mix_HaltChannel(-1);
    for (auto& entry : chunks_)
        if (entry.second) Mix_FreeChunk(entry.second);
    chunks_.clear();
    if (open_) {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        open_ = false;
    }
}

}  // namespace engine
