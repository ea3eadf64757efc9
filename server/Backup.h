// A consistent copy of a live SQLite database through SQLite's online backup:
// one read transaction over the whole source, so writers go on while it runs
// and the copy holds exactly what was committed when it began. The copy is
// written beside the target and renamed over it once it is on the disk.
#pragma once

#include <string>

namespace server {

bool backupSqlite(const std::string& sourcePath, const std::string& targetPath, std::string& problem);

}  // namespace server
