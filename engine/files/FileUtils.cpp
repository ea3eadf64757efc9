#include "engine/files/FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Singleton.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/Plist.h"

namespace engine {
namespace {

bool isAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool statIs(const std::string& path, mode_t kind) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

std::string currentDirectory() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) return buf;
    return {};
}

}  // namespace

FileUtils* FileUtils::getInstance() {
    return Singleton<FileUtils>::get([](FileUtils& files) { files.reset(); });
}

void FileUtils::reset() {
    resourceRoot_.clear();
    searchPaths_.clear();
    // The host names the place (the desktop app picks the game's data
    // directory); until then nothing is saved, as a guess such as /tmp would
    // share one player's saves with every other account on the machine.
    writablePath_.clear();
}

void FileUtils::setResourceRoot(const std::string& dir) {
    if (dir.empty()) {
        resourceRoot_.clear();
        return;
    }
    // Pinned to an absolute path so a later chdir does not move the resources.
    std::string root = isAbsolute(dir) ? dir : withSlash(currentDirectory()) + dir;
    resourceRoot_ = withSlash(root);
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    searchPaths_.clear();
    for (const auto& p : paths) addSearchPath(p, false);
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    // The root is searched first anyway.
    if (path.empty()) return;
    std::string entry = withSlash(path);
    // A known path moves to where it was asked for rather than appearing twice.
    searchPaths_.erase(std::remove(searchPaths_.begin(), searchPaths_.end(), entry), searchPaths_.end());
    if (front) {
        searchPaths_.insert(searchPaths_.begin(), entry);
    } else {
        searchPaths_.push_back(entry);
    }
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return {};
    if (isAbsolute(filename)) return statIs(filename, S_IFREG) ? filename : std::string();

    std::string candidate = resourceRoot_ + filename;
    if (statIs(candidate, S_IFREG)) return candidate;
    for (const auto& dir : searchPaths_) {
        candidate = (isAbsolute(dir) ? dir : resourceRoot_ + dir) + filename;
        if (statIs(candidate, S_IFREG)) return candidate;
    }
    return {};
}

bool FileUtils::isFileExist(const std::string& filename) const {
    return !fullPathForFilename(filename).empty();
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
    if (path.empty()) return false;
    if (isAbsolute(path)) return statIs(path, S_IFDIR);
    if (statIs(resourceRoot_ + path, S_IFDIR)) return true;
    for (const auto& dir : searchPaths_) {
        if (statIs((isAbsolute(dir) ? dir : resourceRoot_ + dir) + path, S_IFDIR)) return true;
    }
    return false;
}

bool FileUtils::createDirectory(const std::string& path) const {
    if (path.empty()) return false;
    // mkdir -p: make each missing component in turn.
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0755) == 0) continue;
        if (errno == EEXIST && statIs(prefix, S_IFDIR)) continue;
        engine::logWarning("FileUtils: cannot create directory '%s': %s", prefix.c_str(),
                           errno == EEXIST ? "a file is in the way" : std::strerror(errno));
        return false;
    }
    return true;
}

void FileUtils::setWritablePath(const std::string& dir) {
    if (dir.empty()) {
        writablePath_.clear();
        return;
    }
    // Pinned like the resource root: a relative directory would otherwise be
    // looked up under the resources, and a later chdir would move the saves.
    writablePath_ = withSlash(isAbsolute(dir) ? dir : withSlash(currentDirectory()) + dir);
}

std::string FileUtils::writableFilePath(const std::string& name) const {
    return writablePath_.empty() ? std::string() : writablePath_ + name;
}

ValueMap FileUtils::getValueMapFromWritableFile(const std::string& name, bool* damaged) const {
    ValueMap map;
    if (damaged) *damaged = false;
    const std::string path = writableFilePath(name);
    std::string data;
    if (path.empty()) return map;
    if (!readWholeFile(path, data)) {
        // There but unreadable counts as damaged too: replacing it would lose it.
        struct stat st {};
        if (damaged) *damaged = ::lstat(path.c_str(), &st) == 0;
        return map;
    }
    if (!parsePlist(data, map)) {
        engine::log("FileUtils: '%s' is not a valid property list", path.c_str());
        map.clear();
        if (damaged) *damaged = true;
    }
    return map;
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
    std::string path = fullPathForFilename(filename);
    std::string data;
    if (path.empty() || !readWholeFile(path, data)) return {};
    return data;
}

bool FileUtils::writeStringToFile(const std::string& data, const std::string& fullPath) const {
    return writeFileAtomically(fullPath, data);
}

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) const {
    ValueMap map;
    std::string path = fullPathForFilename(filename);
    std::string data;
    if (path.empty() || !readWholeFile(path, data)) return map;
    if (!parsePlist(data, map)) {
        engine::log("FileUtils: '%s' is not a valid property list", path.c_str());
    }
    return map;
}

bool FileUtils::writeValueMapToFile(const ValueMap& map, const std::string& fullPath) const {
    return writeFileAtomically(fullPath, serializePlist(map));
}

}  // namespace engine
