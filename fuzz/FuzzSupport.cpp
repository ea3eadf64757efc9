/*
 * Makes the scratch directory on the first call, inside a static initializer, and hands back the
 * same path afterwards.
 */
#include "FuzzSupport.h"

#include <stdlib.h>

#include <filesystem>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"

namespace fuzzsupport {

const std::string& scratchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/kavrel-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) fail("cannot make a scratch directory");
        std::string path = std::string(made) + "/";
        // Static because the exit handler captures nothing. It is constructed before the handler
        // is registered, so it is still alive when that runs.
        static std::string removeAtExit;
        removeAtExit = made;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        engine::FileUtils::getInstance()->setWritablePath(path);
        engine::setLogToStderr(false);
        return path;
    }();
    return dir;
}

}  // namespace fuzzsupport
