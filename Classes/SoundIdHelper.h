// Maps a sound id to its effect file.
#pragma once

#include <string>

#include "SoundId.h"

namespace kavrel2048 {

class SoundIdHelper {
public:
    static std::string getName(SoundId id);
};

}  // namespace kavrel2048
