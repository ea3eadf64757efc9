/*
 * Prepares what the game's layouts need: node loaders by class name, directories to search for
 * files, and sprite sheets. All of it is started from getInstance, which passes initialize to the
 * singleton helper. The steps run in a fixed order, because the sheets are looked up by bare file
 * name and depend on the search paths being in place.
 */
#include "Context.h"

#include "FeedbackDialog.h"
#include "FriendNode.h"
#include "FriendRankingScreen.h"
#include "HighScoreNode.h"
#include "MenuDialog.h"
#include "MenuNode.h"
#include "MoreGameNode.h"
#include "RankingNode.h"
#include "SplashScreen.h"
#include "StatisticScreen.h"
#include "ThankDialog.h"
#include "Tutorial.h"
#include "TutorialScreen.h"
#include "WaitingDialog.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/layout/LayoutReader.h"
#include "engine/render/TextureCache.h"

namespace kavrel2048 {
namespace {
// These are bare names without a directory, so each sheet must lie in one of the searched
// directories.
const char* const kSpriteSheets[] = {"buttons.plist", "images.plist", "main.plist"};
const char* const kSearchDirectories[] = {
    "Resources", "layouts", "layouts/dialogs", "layouts/dialogs/menu", "layouts/nodes", "fonts", "sound"};
}  // namespace

Context* Context::getInstance() {
    // Setup is handed over as a callback, so callers of getInstance need no separate call to
    // initialize.
    return engine::Singleton<Context>::get([](Context& context) { context.initialize(); });
}

void Context::initialize() {
    KAVREL_LOG_CALL();
    initLoader();
    initSearchPath();
    initPlist();
}

void Context::initLoader() {
    KAVREL_LOG_CALL();
    auto* library = engine::NodeLoaderLibrary::getInstance();
    // The string is the key for looking up the loader and must match the class name used in the
    // layouts. The compiler cannot catch a mismatch, so a renamed class needs its entry changed
    // here as well.
    library->registerNodeLoader("SplashScreen", SplashScreenLoader::loader());
    library->registerNodeLoader("TutorialScreen", TutorialScreenLoader::loader());
    library->registerNodeLoader("StatisticScreen", StatisticScreenLoader::loader());
    library->registerNodeLoader("MenuDialog", MenuDialogLoader::loader());
    library->registerNodeLoader("FeedbackDialog", FeedbackDialogLoader::loader());
    library->registerNodeLoader("ThankDialog", ThankDialogLoader::loader());
    library->registerNodeLoader("WaitingDialog", WaitingDialogLoader::loader());
    library->registerNodeLoader("MenuNode", MenuNodeLoader::loader());
    library->registerNodeLoader("MoreGameNode", MoreGameNodeLoader::loader());
    library->registerNodeLoader("Tutorial", TutorialLoader::loader());
    library->registerNodeLoader("HighScoreNode", HighScoreNodeLoader::loader());
    library->registerNodeLoader("RankingNode", RankingNodeLoader::loader());
    library->registerNodeLoader("FriendRankingScreen", FriendRankingScreenLoader::loader());
    library->registerNodeLoader("FriendNode", FriendNodeLoader::loader());
}

void Context::initSearchPath() {
    auto* files = engine::FileUtils::getInstance();
    for (const char* dir : kSearchDirectories) files->addSearchPath(dir);
    // The writable directory is added last, after the fixed directories in the order of their
    // table.
    files->addSearchPath(files->getWritablePath());
}

void Context::initPlist() {
    auto* files = engine::FileUtils::getInstance();
    auto* frames = engine::SpriteFrameCache::getInstance();
    for (const char* sheet : kSpriteSheets) {
        // A sheet that is absent is skipped without a message, and one already loaded is not added
        // again, so repeating this step does no extra loading.
        if (files->isFileExist(sheet) && !frames->isSpriteFramesWithFileLoaded(sheet))
            frames->addSpriteFramesWithFile(sheet);
    }
}

}  // namespace kavrel2048
