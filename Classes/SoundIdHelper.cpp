/*
 * Finds a sound's file name in a map keyed by the plain int value, built once on the first call.
 */
#include "SoundIdHelper.h"

#include <map>

#include "engine/core/Log.h"

namespace kavrel2048 {

std::string SoundIdHelper::getName(SoundId id) {
    KAVREL_LOG_CALL();
    static const std::map<int, std::string> names = {
        {SoundId::ButtonTouch.value, "sfx_button_touch.mp3"},
        {SoundId::Move.value, "sfx_move.mp3"},
        {SoundId::Win.value, "sfx_win.mp3"},
        {SoundId::GameOver.value, "sfx_gameover.mp3"},
    };
    auto it = names.find(id.value);
    // An id outside the table gives an empty string.
    return it == names.end() ? std::string() : it->second;
}

}  // namespace kavrel2048
