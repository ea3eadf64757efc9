// A tiny additive synthesiser: voices with pitch sweeps and envelopes, mixed
// into a mono 16-bit WAV, so the game's sounds are rebuilt from text too.
#pragma once

#include <string>
#include <vector>

namespace assetgen {

struct Voice {
    enum class Wave { Sine, Triangle, Square, Noise };
    Wave wave = Wave::Sine;
    float start = 0;        // seconds
    float length = 0.1f;    // seconds
    float freq = 440;       // Hz at the start (noise: filter cut-off)
    float freqEnd = 0;      // Hz at the end; 0 keeps freq
    float attack = 0.005f;  // seconds
    float decay = 0.1f;     // time constant of the exponential fall, seconds
    float gain = 0.5f;
    std::vector<float> harmonics;  // amplitudes of partials 1, 2, 3, ...
};

struct SoundDescription {
    std::string name;
    float length = 0.2f;
    float peak = 0.8f;
    float echoDelay = 0;
    float echoFeedback = 0;
    std::vector<Voice> voices;
};

constexpr int kSampleRate = 44100;

std::vector<float> synthesise(const SoundDescription& sound);
bool writeWav(const std::string& path, const std::vector<float>& samples);

}  // namespace assetgen
