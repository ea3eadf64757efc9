/*
 * Callers only append to a queue; a timer set up in getInstance calls update, which takes one
 * sound off per tick. The on/off choice lives in the settings and is read when a sound's turn
 * comes, not when it is queued.
 */
#include "SoundManager.h"

#include "SoundIdHelper.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/Log.h"
#include "engine/files/Settings.h"

namespace kavrel2048 {

SoundManager* SoundManager::getInstance() {
    SoundManager* instance = engine::Singleton<SoundManager>::get([](SoundManager& m) {
        m.init();
        // Never on a scene: it runs itself so that its timer is live.
        m.onEnter();
        m.onEnterTransitionDidFinish();
    });
    // Re-armed if the director was reset (tests start from a clean director).
    if (!instance->isScheduled("SoundManager::update")) {
        instance->resume();
        instance->schedule([instance](float dt) { instance->update(dt); }, 0.1f, "SoundManager::update");
    }
    return instance;
}

void SoundManager::playSound(SoundId id) {
    // Only the last waiting sound is compared: Move, Move queues one, while Move, Win, Move queues
    // three.
    if (!soundQueue.empty() && soundQueue.back() == id) return;
    soundQueue.push_back(id);
}

void SoundManager::update(float) {
    if (soundQueue.empty()) return;
    SoundId id = soundQueue.front();
    if (soundEnable()) engine::AudioEngine::playEffect(SoundIdHelper::getName(id), false, 1.0f, 0.0f, 1.0f);
    // Removed even when sound is off, so muted sounds don't pile up and play later.
    soundQueue.pop_front();
}

bool SoundManager::soundEnable() const {
    return engine::Settings::getInstance()->getBoolForKey("sound_enable", true);
}

void SoundManager::setSoundEnable(bool on) {
    if (on == soundEnable()) return;
    engine::Settings::getInstance()->setBoolForKey("sound_enable", on);
    engine::Settings::getInstance()->flush();
    if (!on) engine::AudioEngine::stopAllEffects();
}

}  // namespace kavrel2048
