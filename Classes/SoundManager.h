// Plays sound effects from a queue, at most one every 0.1 s, unless the
// player switched sound off.
#pragma once

#include <deque>

#include "SoundId.h"
#include "engine/core/Singleton.h"
#include "engine/nodes/Node.h"

namespace kavrel2048 {

class SoundManager : public engine::Node {
public:
    static SoundManager* getInstance();

    void playSound(SoundId id);
    void update(float seconds);
    bool soundEnable() const;
    void setSoundEnable(bool on);
    size_t queuedCount() const { return soundQueue.size(); }

private:
    friend class engine::Singleton<SoundManager>;
    SoundManager() = default;
    std::deque<SoundId> soundQueue;
};

}  // namespace kavrel2048
