#include "solver/NTuple.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace solver {

namespace {

constexpr char kMagic[4] = {'K', 'V', 'N', 'T'};
constexpr std::uint32_t kVersion = 1;

// For each tuple under each symmetry, the bit shift of each of its cells.
struct TermShifts {
    std::uint8_t shift[kNetworkTerms][kTupleCells];
    TermShifts() {
        for (int t = 0; t < kTupleCount; ++t) {
            for (int s = 0; s < 8; ++s) {
                for (int k = 0; k < kTupleCells; ++k) {
                    int r = kTupleShape[t][k] / 4;
                    int c = kTupleShape[t][k] % 4;
                    if (s & 1) c = 3 - c;
                    if (s & 2) r = 3 - r;
                    if (s & 4) std::swap(r, c);
                    shift[t * 8 + s][k] = static_cast<std::uint8_t>(16 * r + 4 * c);
                }
            }
        }
    }
};

const TermShifts& termShifts() {
    static const TermShifts shifts;
    return shifts;
}

// The header as it is on disk, field by field (no padding).
std::vector<unsigned char> headerBytes(NetworkRules rules) {
    // Sized first and copied into: GCC 12 misreads a growing insert here.
    std::vector<unsigned char> out(4 * 5 + sizeof kTupleShape + 8);
    std::size_t at = 0;
    auto put = [&out, &at](const void* p, std::size_t n) {
        std::memcpy(out.data() + at, p, n);
        at += n;
    };
    std::uint32_t version = kVersion, tuples = kTupleCount, cells = kTupleCells;
    auto code = static_cast<std::uint32_t>(rules);
    std::uint64_t entries = kNetworkEntries;
    put(kMagic, 4);
    put(&version, 4);
    put(&tuples, 4);
    put(&cells, 4);
    put(kTupleShape, sizeof kTupleShape);
    put(&code, 4);
    put(&entries, 8);
    return out;
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         std::string* error) {
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, "cannot create " + temp + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return fail(error, "cannot write " + temp + ": " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail(error, "cannot flush " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail(error, "cannot rename " + temp + " to " + path);
    }
    return true;
}

void networkTerms(Bits b, std::uint32_t (&terms)[kNetworkTerms]) {
    const TermShifts& ts = termShifts();
    for (int i = 0; i < kNetworkTerms; ++i) {
        std::uint32_t index = 0;
        for (int k = 0; k < kTupleCells; ++k)
            index |= static_cast<std::uint32_t>((b >> ts.shift[i][k]) & 0xf) << (4 * k);
        terms[i] = static_cast<std::uint32_t>((i / 8) * kTupleEntries) + index;
    }
}

std::uint64_t fnv1a64(const void* data, std::size_t size, std::uint64_t hash) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

NTupleNetwork::NTupleNetwork() : weights_(new std::atomic<float>[kNetworkEntries]) {
    for (std::size_t i = 0; i < kNetworkEntries; ++i) weights_[i].store(0.f, std::memory_order_relaxed);
}

float NTupleNetwork::value(Bits b) const {
    // The search's hot path: the eight images of the board made once with
    // masks and shifts, then each tuple read at its fixed cells. The same
    // sum as over `networkTerms`, which reads the tuples' images instead.
    auto mirror = [](Bits x) {
        return ((x & 0x000F000F000F000FULL) << 12) | ((x & 0x00F000F000F000F0ULL) << 4) |
               ((x & 0x0F000F000F000F00ULL) >> 4) | ((x & 0xF000F000F000F000ULL) >> 12);
    };
    auto flip = [](Bits x) {
        return (x >> 48) | ((x >> 16) & 0xFFFF0000ULL) | ((x << 16) & 0xFFFF00000000ULL) | (x << 48);
    };
    const Bits t = transpose(b);
    const Bits images[8] = {b, mirror(b), flip(b), mirror(flip(b)), t, mirror(t), flip(t), mirror(flip(t))};
    float sum = 0.f;
    for (int tuple = 0; tuple < kTupleCount; ++tuple) {
        const std::atomic<float>* w = weights_.get() + tuple * kTupleEntries;
        for (Bits x : images) {
            std::uint32_t index = 0;
            for (int k = 0; k < kTupleCells; ++k)
                index |= static_cast<std::uint32_t>((x >> (4 * kTupleShape[tuple][k])) & 0xf) << (4 * k);
            sum += w[index].load(std::memory_order_relaxed);
        }
    }
    return sum;
}

bool NTupleNetwork::save(const std::string& path, NetworkRules rules, std::string* error) const {
    std::vector<unsigned char> bytes = headerBytes(rules);
    const std::size_t start = bytes.size();
    bytes.resize(start + kNetworkEntries * sizeof(float));
    for (std::size_t i = 0; i < kNetworkEntries; ++i) {
        float w = weight(i);
        std::memcpy(bytes.data() + start + i * sizeof(float), &w, sizeof w);
    }
    std::uint64_t sum = fnv1a64(bytes.data(), bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(&sum);
    bytes.insert(bytes.end(), s, s + sizeof sum);

    return writeFileAtomically(path, bytes, error);
}

std::unique_ptr<NTupleNetwork> NTupleNetwork::load(const std::string& path, NetworkRules rules,
                                                   std::string* error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        fail(error, path + " cannot be opened: " + std::strerror(errno));
        return nullptr;
    }
    const std::vector<unsigned char> expected = headerBytes(rules);
    const std::size_t size = expected.size() + kNetworkEntries * sizeof(float) + sizeof(std::uint64_t);
    std::vector<unsigned char> bytes(size + 1);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (got != size) {
        fail(error, path + " has " + std::to_string(got) + (got > size ? "+" : "") + " bytes, not " +
                        std::to_string(size));
        return nullptr;
    }
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) {
        fail(error, path + " is not a weights file");
        return nullptr;
    }
    std::uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + size - sizeof stored, sizeof stored);
    if (fnv1a64(bytes.data(), size - sizeof stored) != stored) {
        fail(error, path + " fails its checksum");
        return nullptr;
    }
    // Checked after the checksum: a file that passes it and still differs
    // was made for another version, shape or rule set.
    if (std::memcmp(bytes.data(), expected.data(), expected.size()) != 0) {
        fail(error, path + " is for another version, tuple shape or rule set");
        return nullptr;
    }
    auto network = std::make_unique<NTupleNetwork>();
    for (std::size_t i = 0; i < kNetworkEntries; ++i) {
        float w;
        std::memcpy(&w, bytes.data() + expected.size() + i * sizeof(float), sizeof w);
        if (!std::isfinite(w)) {
            fail(error, path + " holds a weight that is not a number");
            return nullptr;
        }
        network->setWeight(i, w);
    }
    return network;
}

NTupleLearner::NTupleLearner(NTupleNetwork& network, float beta)
    : network_(network),
      beta_(beta),
      errors_(new std::atomic<float>[kNetworkEntries]),
      absolute_(new std::atomic<float>[kNetworkEntries]) {
    for (std::size_t i = 0; i < kNetworkEntries; ++i) {
        errors_[i].store(0.f, std::memory_order_relaxed);
        absolute_[i].store(0.f, std::memory_order_relaxed);
    }
}

float NTupleLearner::update(Bits b, float target) {
    std::uint32_t terms[kNetworkTerms];
    networkTerms(b, terms);
    float v = 0.f;
    for (std::uint32_t t : terms) v += network_.weight(t);
    const float delta = target - v;
    const float step = beta_ * delta / static_cast<float>(kNetworkTerms);
    for (std::uint32_t t : terms) {
        float e = errors_[t].load(std::memory_order_relaxed);
        float a = absolute_[t].load(std::memory_order_relaxed);
        float coherence = a > 0.f ? std::fabs(e) / a : 1.f;
        network_.addWeight(t, step * coherence);
        errors_[t].store(e + delta, std::memory_order_relaxed);
        absolute_[t].store(a + std::fabs(delta), std::memory_order_relaxed);
    }
    return delta;
}

LazyNetwork::LazyNetwork(std::string path, NetworkRules rules, Log log)
    : path_(std::move(path)), rules_(rules), log_(std::move(log)) {}

const NTupleNetwork* LazyNetwork::get() {
    std::call_once(once_, [this] {
        std::string error;
        network_ = NTupleNetwork::load(path_, rules_, &error);
        if (network_) return;
        std::string line = "solver: no trained network (" + error + "); using the hand-built evaluation";
        if (log_)
            log_(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    });
    return network_.get();
}

namespace {

std::string& networkDirectory() {
    static std::string directory;
    return directory;
}

}  // namespace

void setNetworkDirectory(const std::string& directory) {
    networkDirectory() = directory.empty() || directory.back() == '/' ? directory : directory + "/";
}

std::string networkFileName(NetworkRules rules) {
    return rules == NetworkRules::Standard ? "solver/standard.ntuple" : "solver/game.ntuple";
}

LazyNetwork& sharedNetwork(NetworkRules rules) {
    static LazyNetwork standard(networkDirectory() + networkFileName(NetworkRules::Standard),
                                NetworkRules::Standard);
    static LazyNetwork game(networkDirectory() + networkFileName(NetworkRules::Game), NetworkRules::Game);
    return rules == NetworkRules::Standard ? standard : game;
}

}  // namespace solver
