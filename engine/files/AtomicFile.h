// Whole-file writes that never leave half a file behind: the bytes go to a
// temporary file in the same directory, are flushed to disk and renamed over
// the target.
#pragma once

#include <string>

namespace engine {

bool writeFileAtomically(const std::string& path, const std::string& bytes);
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace engine
