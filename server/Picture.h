// Pictures: checking uploads before they are kept, player pictures scaled to
// the size asked, and a generated picture for players without one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace server {

struct ImageInfo {
    std::string mime;  // image/png or image/jpeg
    int width = 0;
    int height = 0;
};

// Largest side and pixel count an upload may have; bigger ones are refused
// before they are decoded.
constexpr int kMaxImageSide = 8192;
constexpr int64_t kMaxImagePixels = 4096LL * 4096LL;

// Decoding an upload costs memory the server has to keep for everyone else,
// so only a few decodes run at once: each takes slots of the gate (one for
// most pictures, more for a progressive JPEG, whose decoder keeps all of its
// coefficients) and waits a bounded time for them, else the caller answers
// 503.
class DecodeGate {
public:
    static constexpr size_t kSlotBytes = 32u << 20;

    DecodeGate(int slots, std::chrono::milliseconds wait) : free_(slots), slots_(slots), wait_(wait) {}
    DecodeGate(const DecodeGate&) = delete;
    DecodeGate& operator=(const DecodeGate&) = delete;

    // The one every upload route shares.
    static DecodeGate& shared();

    // Slots held for as long as it lives; `held()` is false when none came in time.
    class Pass {
    public:
        Pass(DecodeGate& gate, int slots);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        bool held() const { return held_; }

    private:
        DecodeGate& gate_;
        int slots_;
        bool held_;
    };

    int slots() const { return slots_; }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int free_;
    const int slots_;
    const std::chrono::milliseconds wait_;
};

enum class ImageVerdict { Sound, Refused, Busy };

// Decodes the whole picture, every row up to the file's end marker, without
// keeping its pixels; Refused with a reason when it is not a sound PNG or
// JPEG within the limits, Busy when the gate stayed full.
ImageVerdict inspectImage(const std::string& bytes, ImageInfo& info, std::string& problem,
                          DecodeGate& gate = DecodeGate::shared());
// The upload cropped to its centre square and stored as a 256 x 256 PNG. The
// picture is reduced while its rows are read, so a large one never lies in
// memory whole.
ImageVerdict playerPicturePng(const std::string& bytes, std::string& png, std::string& problem,
                              DecodeGate& gate = DecodeGate::shared());
// A stored picture (one of ours, small) scaled to width x height; empty when
// it cannot be read.
std::string scaledPng(const std::string& png, int width, int height);
// Initials on a colour taken from the id.
std::string generatedPicture(int64_t userId, const std::string& name, int width, int height);

}  // namespace server
