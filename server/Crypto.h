// Password hashes, token hashes and random secrets (libsodium).
#pragma once

#include <string>

namespace server {

// Call once before anything else here; false when libsodium cannot start.
bool initCrypto();

// argon2id, in libsodium's self-describing text form.
std::string hashPassword(const std::string& password);
bool checkPassword(const std::string& hash, const std::string& password);

std::string sha256(const std::string& bytes);  // raw 32 bytes
std::string sha256Hex(const std::string& bytes);
std::string base64Url(const std::string& bytes);  // no padding
// `bytes` random bytes as unpadded base64url text.
std::string randomToken(size_t bytes = 32);
// Compares in time independent of where the texts differ.
bool equalSecrets(const std::string& a, const std::string& b);

}  // namespace server
