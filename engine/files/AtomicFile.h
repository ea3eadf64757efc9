// Whole-file writes that never leave half a file behind: the bytes go to a
// temporary file in the same directory, are flushed to disk and renamed over
// the target.
#pragma once

#include <string>

namespace engine {

// A symbolic link is written through: its target is replaced (the temporary
// file lives beside the target), the link stays. Anything at the path that is
// not a regular file (a directory, a pipe, a device) is refused, not replaced.
// mode is the new file's permission bits before the umask (0600 for secrets).
bool writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode = 0666);
// Regular files only; a pipe or device in the file's place answers false at
// once instead of waiting for a writer.
bool readWholeFile(const std::string& path, std::string& out);

// Removes the temporaries that writeFileAtomically left in `dir` (ends with
// '/') when a process died between creating and renaming them: only names of
// our own form, only of processes that are gone or are not this program.
// Answers how many were removed.
int removeStaleTemporaries(const std::string& dir);

}  // namespace engine
