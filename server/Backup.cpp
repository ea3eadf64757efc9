#include "server/Backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace server {
namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

DbHandle openDb(const std::string& path, int flags, std::string& problem) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        problem = "cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_busy_timeout(raw, 10000);
    return db;
}

bool syncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool copyInto(sqlite3* source, const std::string& sourcePath, const std::string& tempPath,
              std::string& problem) {
    DbHandle target = openDb(tempPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, problem);
    if (!target) return false;
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source, "main");
    if (!backup) {
        problem = std::string("cannot start the backup: ") + sqlite3_errmsg(target.get());
        return false;
    }
    // All pages in one step: one read transaction, one moment of the source.
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        problem = "the backup of " + sourcePath + " failed: " + sqlite3_errstr(rc);
        return false;
    }
    // The copy stands alone: a plain rollback journal, no -wal file beside it.
    char* error = nullptr;
    if (sqlite3_exec(target.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, &error) != SQLITE_OK) {
        problem = std::string("cannot finish the copy: ") + (error ? error : "unknown error");
        sqlite3_free(error);
        return false;
    }
    return true;
}

}  // namespace

bool backupSqlite(const std::string& sourcePath, const std::string& targetPath, std::string& problem) {
    // Read-write without create: a missing file is an error, and a live WAL
    // database is read as the server sees it.
    DbHandle source = openDb(sourcePath, SQLITE_OPEN_READWRITE, problem);
    if (!source) return false;
    std::string tempPath = targetPath + ".partial-XXXXXX";
    int fd = ::mkstemp(&tempPath[0]);
    if (fd < 0) {
        problem = "cannot write beside " + targetPath + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    bool ok = copyInto(source.get(), sourcePath, tempPath, problem);
    if (ok && !syncPath(tempPath, O_RDONLY)) {
        problem = "cannot flush " + tempPath + " to the disk";
        ok = false;
    }
    if (ok && ::rename(tempPath.c_str(), targetPath.c_str()) != 0) {
        problem = "cannot rename the copy to " + targetPath + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        ::unlink((tempPath + "-journal").c_str());
        return false;
    }
    syncPath(directoryOf(targetPath), O_RDONLY | O_DIRECTORY);
    return true;
}

}  // namespace server
