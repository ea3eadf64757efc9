#include "engine/files/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    if (path.empty() || path.back() == '/') {
        engine::log("writeFileAtomically: '%s' is not a file name", path.c_str());
        return false;
    }
    const std::string temp = tempNameFor(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        engine::log("writeFileAtomically: cannot create '%s': %s", temp.c_str(), std::strerror(errno));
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
        engine::log("writeFileAtomically: %s failed for '%s': %s", step, path.c_str(),
                    std::strerror(savedErrno));
        return false;
    }
    syncParentDirectory(path);
    return true;
}

bool readWholeFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an ordinary answer (first run, optional resource).
        if (errno != ENOENT) {
            engine::log("readWholeFile: cannot open '%s': %s", path.c_str(), std::strerror(errno));
        }
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        engine::log("readWholeFile: '%s' is not a regular file", path.c_str());
        ::close(fd);
        return false;
    }
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            engine::log("readWholeFile: read failed for '%s': %s", path.c_str(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    out = std::move(data);
    return true;
}

}  // namespace engine
