/*
 * Turns a sound description into samples and samples into a WAV file. Every voice is added into
 * one shared buffer, the echo then runs over the mix, and the result is scaled to the wanted peak
 * last, so gains matter relative to each other. Nothing random enters, so the same description
 * gives the same samples on each run.
 */
#include "SoundSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace assetgen {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The phase counts whole cycles and only its fraction matters. The triangle runs from 1 at phase 0
// through 0 at 0.25 to -1 at 0.5. `harmonics` shapes the sine alone; without any it is a pure
// tone.
double waveAt(Voice::Wave wave, double phase, const std::vector<float>& harmonics) {
    double p = phase - std::floor(phase);
    switch (wave) {
        case Voice::Wave::Triangle:
            return 4 * std::fabs(p - 0.5) - 1;
        case Voice::Wave::Square: {
            // A few odd partials only: a soft square that does not buzz.
            double s = 0;
            for (int k = 1; k <= 7; k += 2) s += std::sin(kTwoPi * k * p) / k;
            return s * 0.9;
        }
        default:
            break;
    }
    if (harmonics.empty()) return std::sin(kTwoPi * p);
    double s = 0;
    for (size_t k = 0; k < harmonics.size(); ++k) s += harmonics[k] * std::sin(kTwoPi * (k + 1) * p);
    return s;
}

// Adds to what is in the buffer and stops at its end, so a voice running past the sound is cut.
// `freq` must be above zero, as the sweep divides by it.
void addVoice(const Voice& v, std::vector<float>& out) {
    size_t first = static_cast<size_t>(v.start * kSampleRate);
    size_t count = static_cast<size_t>(v.length * kSampleRate);
    double endFreq = v.freqEnd > 0 ? v.freqEnd : v.freq;
    double phase = 0;
    double low = 0, lower = 0;
    // Seeded from the frequency, so noise voices of different whole frequencies get different
    // sequences.
    uint32_t noise = 22222u + static_cast<uint32_t>(v.freq);
    const double fadeOut = 0.006;
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        double u = v.length > 0 ? t / v.length : 0;
        // Sweeps by equal ratios, as pitch is heard: 400 to 800 Hz passes 566 Hz halfway.
        double freq = v.freq * std::pow(endFreq / v.freq, u);
        // Linear rise, then exponential fall: one `decay` after the attack the level is 0.37. An
        // attack of 0 goes straight to the fall without dividing.
        double env = t < v.attack ? t / v.attack : std::exp(-(t - v.attack) / v.decay);
        double tail = v.length - t;
        // The last 6 ms run down to zero, so a voice cut while still loud does not click.
        if (tail < fadeOut) env *= tail / fadeOut;
        double sample;
        if (v.wave == Voice::Wave::Noise) {
            noise = noise * 1664525u + 1013904223u;
            double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
            // Difference of two one-pole low-passes: a soft band around freq.
            double a = 1 - std::exp(-kTwoPi * freq / kSampleRate);
            double b = 1 - std::exp(-kTwoPi * freq * 0.25 / kSampleRate);
            low += a * (white - low);
            lower += b * (white - lower);
            sample = (low - lower) * 2.5;
        } else {
            // Summing the phase step by step keeps the wave continuous while the frequency
            // changes.
            phase += freq / kSampleRate;
            sample = waveAt(v.wave, phase, v.harmonics);
        }
        out[first + i] += static_cast<float>(sample * env * v.gain);
    }
}

}  // namespace

std::vector<float> synthesise(const SoundDescription& sound) {
    std::vector<float> out(static_cast<size_t>(sound.length * kSampleRate), 0.0f);
    for (const Voice& v : sound.voices) addVoice(v, out);
    if (sound.echoDelay > 0) {
        size_t d = static_cast<size_t>(sound.echoDelay * kSampleRate);
        // Reads samples that already hold echoes, so they repeat: feedback 0.5 gives 0.5, 0.25,
        // 0.125. The buffer does not grow for the tail.
        for (size_t i = d; i < out.size(); ++i) out[i] += out[i - d] * sound.echoFeedback;
    }
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    // Silence is left alone, which avoids dividing by zero.
    if (peak > 0)
        for (float& s : out) s *= sound.peak / peak;
    return out;
}

bool writeWav(const std::string& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    // Bytes are put out low end first, as WAV wants, whatever the host's byte order.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&out](uint16_t v) {
        out.put(static_cast<char>(v & 0xff));
        out.put(static_cast<char>(v >> 8));
    };
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36, plus the
    // samples.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kSampleRate);
    u32(kSampleRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (float s : samples) {
        // Values outside -1..1 would wrap round in 16 bits, so they are clipped first.
        float c = std::max(-1.0f, std::min(1.0f, s));
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767))));
    }
    return static_cast<bool>(out);
}

}  // namespace assetgen
