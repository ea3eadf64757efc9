/*
 * Keeps sign-in tokens as one JSON object that maps a slot name to its token, user id and scope.
 * Saving or clearing reads the whole file, changes one slot in the map and writes everything back.
 * Because a write is built from an earlier read, calls on one path must not overlap.
 */
#include "platform/TokenFile.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/files/AtomicFile.h"
#include "platform/HttpText.h"

namespace platform {

// Compares whole words: with scope "read_a read_b", the name "read_a" matches but "read" does not.
// An empty scope yields no words and so no match.
bool StoredToken::hasScope(const std::string& name) const {
    std::istringstream words(scope);
    std::string word;
    while (words >> word)
        if (word == name) return true;
    return false;
}

std::map<std::string, StoredToken> TokenFile::readAll() const {
    std::map<std::string, StoredToken> tokens;
    std::string text;
    if (path_.empty() || !engine::readWholeFile(path_, text)) return tokens;
    rapidjson::Document doc;
    if (!parseJsonObject(text, doc)) {
        engine::log("TokenFile: %s is unreadable, no tokens", path_.c_str());
        return tokens;
    }
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        StoredToken token;
        token.token = jsonString(it->value, "token");
        token.userId = jsonString(it->value, "userId");
        token.scope = jsonString(it->value, "scope");
        // An entry with an empty token is skipped, so it reads as absent and the next rewrite
        // drops it.
        if (!token.empty()) tokens[it->name.GetString()] = token;
    }
    return tokens;
}

bool TokenFile::writeAll(const std::map<std::string, StoredToken>& tokens) {
    if (path_.empty()) return false;
    if (tokens.empty()) {
        // ENOENT counts as success, since the file is already gone.
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            engine::log("TokenFile: cannot remove %s: %s", path_.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (const auto& entry : tokens) {
        w.Key(entry.first.c_str());
        w.StartObject();
        w.Key("token");
        w.String(entry.second.token.c_str());
        w.Key("userId");
        w.String(entry.second.userId.c_str());
        w.Key("scope");
        w.String(entry.second.scope.c_str());
        w.EndObject();
    }
    w.EndObject();
    return engine::writeFileAtomically(path_, std::string(buffer.GetString(), buffer.GetSize()) + "\n", 0600);
}

StoredToken TokenFile::load(const std::string& slot) const {
    auto tokens = readAll();
    auto it = tokens.find(slot);
    return it == tokens.end() ? StoredToken() : it->second;
}

bool TokenFile::save(const std::string& slot, const StoredToken& token) {
    auto tokens = readAll();
    tokens[slot] = token;
    return writeAll(tokens);
}

bool TokenFile::clear(const std::string& slot) {
    auto tokens = readAll();
    // Erasing nothing returns 0, so clearing an absent slot succeeds without touching the file.
    if (!tokens.erase(slot)) return true;
    return writeAll(tokens);
}

}  // namespace platform
