// The sign-in tokens of the desktop plugins, one slot each ("social",
// "games"), in one file of the data directory that only the player can read
// (mode 0600), written whole. The file goes when its last slot is cleared.
// One TokenFile owns the file for the whole process and every plugin holds
// that one: it reads the file once and writes it from what it holds, so no
// plugin writes the file from a view of its own.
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
    StoredToken load(const std::string& slot);
    bool save(const std::string& slot, const StoredToken& token);
    bool clear(const std::string& slot);
    const std::string& path() const { return path_; }

private:
    void readOnce();
    bool write();

    std::string path_;
    bool read_ = false;
    std::map<std::string, StoredToken> tokens_;
};

}  // namespace platform
