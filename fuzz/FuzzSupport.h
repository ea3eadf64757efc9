// Shared by the fuzz targets: a scratch writable directory for the ones that
// go through the real loaders, and a hard stop when an oracle disagrees.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// A fresh directory (ending in '/') made once per process, set as the
// engine's writable directory, and quiet engine logging.
const std::string& scratchDir();

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz oracle: %s\n", what);
    std::abort();
}

}  // namespace fuzzsupport
