#include "Context.h"

#include <mutex>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/render/TextureCache.h"

namespace kavrel2048 {
namespace {
const char* const kSpriteSheets[] = {"buttons.plist", "images.plist", "main.plist"};
const char* const kSearchDirectories[] = {"Resources",    "layouts", "layouts/dialogs", "layouts/dialogs/menu",
                                          "layouts/nodes", "fonts",   "sound"};
}  // namespace

Context* Context::getInstance() {
    static Context* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        instance = new Context();
        instance->initialize();
    });
    return instance;
}

void Context::initialize() {
    engine::log("%s.", "void kavrel2048::Context::initialize()");
    initLoader();
    initSearchPath();
    initPlist();
}

void Context::initLoader() {
    // The layout class registry is filled here once the layout reader exists.
    engine::log("%s.", "void kavrel2048::Context::initLoader()");
}

void Context::initSearchPath() {
    auto* files = engine::FileUtils::getInstance();
    for (const char* dir : kSearchDirectories) files->addSearchPath(dir);
    files->addSearchPath(files->getWritablePath());
}

void Context::initPlist() {
    auto* files = engine::FileUtils::getInstance();
    auto* frames = engine::SpriteFrameCache::getInstance();
    for (const char* sheet : kSpriteSheets) {
        if (files->isFileExist(sheet) && !frames->isSpriteFramesWithFileLoaded(sheet))
            frames->addSpriteFramesWithFile(sheet);
    }
}

}  // namespace kavrel2048
