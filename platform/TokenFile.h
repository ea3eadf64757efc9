// The sign-in tokens of the desktop plugins, one slot each ("social",
// "games"), in one file of the data directory that only the player can read
// (mode 0600), written whole. The file goes when its last slot is cleared.
#pragma once

#include <map>
#include <string>

namespace platform {

struct StoredToken {
    std::string token;
    std::string userId;
    std::string scope;  // space-separated, as granted
    bool empty() const { return token.empty(); }
    bool hasScope(const std::string& name) const;
};

class TokenFile {
public:
    explicit TokenFile(std::string path) : path_(std::move(path)) {}

    // A missing or unreadable file holds no tokens.
    StoredToken load(const std::string& slot) const;
    bool save(const std::string& slot, const StoredToken& token);
    bool clear(const std::string& slot);
    const std::string& path() const { return path_; }

private:
    std::map<std::string, StoredToken> readAll() const;
    bool writeAll(const std::map<std::string, StoredToken>& tokens);

    std::string path_;
};

}  // namespace platform
