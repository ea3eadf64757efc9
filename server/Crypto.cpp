#include "server/Crypto.h"

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace server {
namespace {

// Each argon2id hash takes 64 MiB for a moment; a burst of sign-ins must not
// take the machine's memory with it.
class HashGate {
public:
    // Blocks until a slot is free. With kMax at 4, password hashing holds at most about 256 MiB at
    // a time.
    void enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return busy_ < kMax; });
        ++busy_;
    }
    void leave() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        // Notified after the lock is released, so the woken thread does not at once block on the
        // mutex. One slot came free, so one waiter is enough.
        cv_.notify_one();
    }

private:
    static constexpr int kMax = 4;
    std::mutex mutex_;
    std::condition_variable cv_;
    int busy_ = 0;
};

HashGate gGate;
std::atomic<uint64_t> gPasswordChecks{0};

// Gives the slot back on every way out, early returns included.
struct GateHold {
    GateHold() { gGate.enter(); }
    ~GateHold() { gGate.leave(); }
};

}  // namespace

bool initCrypto() { return sodium_init() >= 0; }

std::string hashPassword(const std::string& password) {
    GateHold hold;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        // Hashing fails mainly when memory runs out. Callers must test for the empty text before
        // storing it; checkPassword refuses it as a hash.
        return std::string();
    }
    return out;
}

bool checkPassword(const std::string& hash, const std::string& password) {
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    GateHold hold;
    gPasswordChecks.fetch_add(1, std::memory_order_relaxed);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

uint64_t passwordChecks() { return gPasswordChecks.load(std::memory_order_relaxed); }

const std::string& dummyPasswordHash() {
    // A hash of the same cost as every stored one, of a password nobody can
    // know, so a name that does not exist costs the same as a wrong password.
    static const std::string dummy = hashPassword(randomToken(32));
    return dummy;
}

bool checkPasswordOrDummy(const std::optional<std::string>& hash, const std::string& password) {
    if (!hash || hash->empty()) {
        checkPassword(dummyPasswordHash(), password);
        return false;
    }
    return checkPassword(*hash, password);
}

std::string hmacSha256(const std::string& key, const std::string& message) {
    unsigned char digest[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    crypto_auth_hmacsha256_final(&state, digest);
    sodium_memzero(&state, sizeof(state));
    return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

std::string sha256(const std::string& bytes) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return std::string(reinterpret_cast<char*>(out), sizeof(out));
}

std::string sha256Hex(const std::string& bytes) {
    std::string raw = sha256(bytes);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof(hex), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    return hex;
}

std::string base64Url(const std::string& bytes) {
    // The length includes the terminating zero: 32 bytes need 43 characters and so a buffer of 44.
    const size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::vector<char> out(size);
    sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out.data();
}

std::optional<std::string> base64Decode(const std::string& text) {
    std::string out(text.size(), '\0');
    size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(&out[0]), out.size(), text.data(), text.size(),
                          nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

std::string randomToken(size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(&raw[0], raw.size());
    return base64Url(raw);
}

bool equalSecrets(const std::string& a, const std::string& b) {
    // sodium_memcmp needs equal lengths; a difference in length is therefore answered early.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace server
