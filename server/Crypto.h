// Password hashes, token hashes and random secrets (libsodium).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace server {

// Call once before anything else here; false when libsodium cannot start.
bool initCrypto();

// argon2id, in libsodium's self-describing text form.
std::string hashPassword(const std::string& password);
bool checkPassword(const std::string& hash, const std::string& password);
// The check of a sign-in: against `hash`, or, for a name that has none,
// against a dummy hash of the same cost, so both take the same time. False
// for the dummy whatever the password.
bool checkPasswordOrDummy(const std::optional<std::string>& hash, const std::string& password);
// Made on first use (about one hash's time); a server calls it at start.
const std::string& dummyPasswordHash();
// How many password hashes have been checked in this process so far.
uint64_t passwordChecks();
std::string hmacSha256(const std::string& key, const std::string& message);  // raw 32 bytes

std::string sha256(const std::string& bytes);  // raw 32 bytes
std::string sha256Hex(const std::string& bytes);
std::string base64Url(const std::string& bytes);  // no padding
// Standard base64 with its padding, as HTTP Basic has it; nothing for other text.
std::optional<std::string> base64Decode(const std::string& text);
// `bytes` random bytes as unpadded base64url text.
std::string randomToken(size_t bytes = 32);
// Compares in time independent of where the texts differ.
bool equalSecrets(const std::string& a, const std::string& b);

}  // namespace server
