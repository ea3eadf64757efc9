#include "SoundIdHelper.h"

#include <map>
#include <mutex>

#include "engine/core/Log.h"

namespace kavrel2048 {

std::string SoundIdHelper::getName(SoundId id) {
    KAVREL_LOG_CALL();
    static std::map<int, std::string> names;
    static std::once_flag once;
    std::call_once(once, [] {
        names[SoundId::ButtonTouch.value] = "sfx_button_touch.mp3";
        names[SoundId::Move.value] = "sfx_move.mp3";
        names[SoundId::Win.value] = "sfx_win.mp3";
        names[SoundId::GameOver.value] = "sfx_gameover.mp3";
    });
    auto it = names.find(id.value);
    return it == names.end() ? std::string() : it->second;
}

}  // namespace kavrel2048
