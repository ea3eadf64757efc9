#include "engine/files/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"

namespace engine {
namespace {

// Several writers in one process may target the same file; the counter keeps
// their temporary names apart, the pid keeps processes apart.
std::atomic<unsigned> tempCounter{0};

std::string tempNameFor(const std::string& path) {
    return path + ".tmp." + std::to_string(static_cast<long>(::getpid())) + "." +
           std::to_string(tempCounter.fetch_add(1));
}

bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The rename itself lives in the directory entry; without this a power cut
// right after the rename may still bring back the old file.
void syncParentDirectory(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links to the file that is really written. Answers false
// with the reason for a loop or a link that cannot be read.
bool resolveLinks(const std::string& path, std::string& out, std::string& why) {
    std::string current = path;
    // As many hops as the kernel allows before it says ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                out = current;
                return true;
            }
            why = std::strerror(errno);
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode)) {
                why = "it is not a regular file";
                return false;
            }
            out = current;
            return true;
        }
        char buf[PATH_MAX];
        ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        std::string target(buf, static_cast<size_t>(n));
        current = target[0] == '/' ? target : directoryOf(current) + target;
    }
    why = std::strerror(ELOOP);
    return false;
}

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The pid of "<name>.tmp.<pid>.<n>", or 0 when the name is not of that form.
long temporaryOwner(const std::string& name) {
    auto lastDot = name.rfind('.');
    if (lastDot == std::string::npos || !allDigits(name.substr(lastDot + 1))) return 0;
    auto pidDot = name.rfind('.', lastDot - 1);
    if (pidDot == std::string::npos || lastDot == 0) return 0;
    std::string pid = name.substr(pidDot + 1, lastDot - pidDot - 1);
    const std::string marker = ".tmp";
    if (!allDigits(pid) || pid.size() > 9 || pidDot < marker.size() + 1 ||
        name.compare(pidDot - marker.size(), marker.size(), marker) != 0)
        return 0;
    return std::strtol(pid.c_str(), nullptr, 10);
}

std::string executableOf(const std::string& proc) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A live process running this same program may still be about to rename its
// temporary; anything else that holds the pid cannot be writing our files.
bool mayStillBeWriting(long pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    std::string theirs = executableOf("/proc/" + std::to_string(pid));
    return theirs.empty() || theirs == executableOf("/proc/self");
}

}  // namespace

bool writeFileAtomically(const std::string& requested, const std::string& bytes, unsigned mode) {
    if (requested.empty() || requested.back() == '/') {
        engine::log("writeFileAtomically: '%s' is not a file name", requested.c_str());
        return false;
    }
    std::string path, why;
    if (!resolveLinks(requested, path, why)) {
        engine::log("writeFileAtomically: '%s' is not replaced: %s", requested.c_str(), why.c_str());
        return false;
    }
    const std::string temp = tempNameFor(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        engine::logWarning("writeFileAtomically: cannot create '%s': %s", temp.c_str(), std::strerror(errno));
        return false;
    }
    const char* step = nullptr;
    if (!writeAll(fd, bytes)) {
        step = "write";
    } else if (::fsync(fd) != 0) {
        step = "fsync";
    }
    int savedErrno = errno;
    if (::close(fd) != 0 && !step) {
        step = "close";
        savedErrno = errno;
    }
    if (!step && ::rename(temp.c_str(), path.c_str()) != 0) {
        step = "rename";
        savedErrno = errno;
    }
    if (step) {
        ::unlink(temp.c_str());
        engine::logWarning("writeFileAtomically: %s failed for '%s': %s", step, path.c_str(),
                           std::strerror(savedErrno));
        return false;
    }
    syncParentDirectory(path);
    return true;
}

bool readWholeFile(const std::string& path, std::string& out) {
    // Without O_NONBLOCK opening a pipe waits for a writer that never comes.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an ordinary answer (first run, optional resource).
        if (errno != ENOENT) {
            engine::logWarning("readWholeFile: cannot open '%s': %s", path.c_str(), std::strerror(errno));
        }
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        engine::log("readWholeFile: '%s' is not a regular file", path.c_str());
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            engine::logWarning("readWholeFile: read failed for '%s': %s", path.c_str(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    out = std::move(data);
    return true;
}

int removeStaleTemporaries(const std::string& dir) {
    DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!listing) return 0;
    const long self = static_cast<long>(::getpid());
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        long pid = temporaryOwner(name);
        if (pid <= 0 || pid == self || mayStillBeWriting(pid)) continue;
        const std::string path = dir + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) {
            ++removed;
            engine::log("removeStaleTemporaries: removed '%s' left by process %ld", path.c_str(), pid);
        }
    }
    ::closedir(listing);
    return removed;
}

}  // namespace engine
