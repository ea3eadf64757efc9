// Identifies one of the game's four sound effects.
#pragma once

namespace kavrel2048 {

// Wraps the number in its own type; the explicit constructor keeps a plain int from passing as a
// sound.
struct SoundId {
    int value;
    constexpr explicit SoundId(int v) : value(v) {}
    bool operator==(const SoundId& o) const { return value == o.value; }
    bool operator!=(const SoundId& o) const { return value != o.value; }

    static const SoundId ButtonTouch;
    static const SoundId Move;
    static const SoundId Win;
    static const SoundId GameOver;
};

// Defined out here because SoundId is still incomplete inside its own body; inline lets several
// sources include the header.
inline constexpr SoundId SoundId::ButtonTouch{0};
inline constexpr SoundId SoundId::Move{1};
inline constexpr SoundId SoundId::Win{2};
inline constexpr SoundId SoundId::GameOver{3};

}  // namespace kavrel2048
