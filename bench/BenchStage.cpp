/*
 * Builds the headless engine once per stage and starts a new game in it on each launch, which
 * replaces the previous one. The destructor undoes both.
 */
#include "BenchStage.h"

#include <cstdlib>

#include "GameApplication.h"
#include "ResultManager.h"
#include "engine/core/Log.h"

namespace bench {

Stage::Stage(int width, int height) {
    std::string error;
    if (!testsupport::headless::backend(&error)) {
        engine::setLogToStderr(true);
        engine::log("bench: no headless target: %s", error.c_str());
        std::abort();
    }
    testsupport::headless::setUp(dir_.path(), &host_, width, height);
    kavrel2048::ResultManager::getInstance()->initialize();
    // A fixed seed makes rand() give the same sequence on each run, so figures can be compared.
    srand(7);
}

Stage::~Stage() {
    testsupport::headless::tearDown();
    delete app_;
}

MainPlayScene* Stage::launch() {
    delete app_;
    app_ = new GameApplication();
    if (!testsupport::headless::launchOnPlay(*app_)) return nullptr;
    return testsupport::headless::runningPlay();
}

void Stage::setBoard(MainPlayScene* play, const int (&cells)[4][4]) const {
    testsupport::headless::setBoard(*play, cells);
}

}  // namespace bench
