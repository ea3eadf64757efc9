// File lookup through search paths under the resource root, the writable
// directory, and whole-file reads and atomic writes.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Value.h"

namespace engine {

class FileUtils {
public:
    static FileUtils* getInstance();

    // Directory that relative search paths hang off (ends with '/').
    void setResourceRoot(const std::string& dir);
    const std::string& getResourceRoot() const { return resourceRoot_; }

    // The root itself ("") is always searched first.
    void setSearchPaths(const std::vector<std::string>& paths);
    void addSearchPath(const std::string& path, bool front = false);
    const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }

    // Absolute path of an existing file, or "" when none is found. Absolute
    // names are returned unchanged when they exist.
    std::string fullPathForFilename(const std::string& filename) const;
    bool isFileExist(const std::string& filename) const;
    bool isDirectoryExist(const std::string& path) const;
    bool createDirectory(const std::string& path) const;

    // Ends with '/', always absolute; "" until the host chooses a place
    // (nothing can be saved then).
    std::string getWritablePath() const { return writablePath_; }
    // A relative directory is taken from the current one, once, here.
    void setWritablePath(const std::string& dir);
    // The writable directory followed by name, never looked up through the
    // search paths; "" without a writable directory.
    std::string writableFilePath(const std::string& name) const;
    // Reads a value map saved in the writable directory. *damaged tells a
    // file that is there but cannot be read or is no property list from one
    // that is missing.
    ValueMap getValueMapFromWritableFile(const std::string& name, bool* damaged = nullptr) const;

    std::string getStringFromFile(const std::string& filename) const;
    bool writeStringToFile(const std::string& data, const std::string& fullPath) const;

    // Property-list value maps; an unreadable or malformed file gives an empty map.
    ValueMap getValueMapFromFile(const std::string& filename) const;
    bool writeValueMapToFile(const ValueMap& map, const std::string& fullPath) const;

    // Back to an empty configuration (tests).
    void reset();

private:
    std::string resourceRoot_;
    std::string writablePath_;
    std::vector<std::string> searchPaths_;
};

}  // namespace engine
