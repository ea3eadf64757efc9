#include "GameApplication.h"

#include "AnalyticManager.h"
#include "Context.h"
#include "FacebookHandler.h"
#include "GUtils.h"
#include "KeyboardControl.h"
#include "MainPlayScene.h"
#include "MessageBoxLayer.h"
#include "OrientationManager.h"
#include "PlayServiceHandler.h"
#include "PlayTarget.h"
#include "Setting.h"
#include "SplashScreen.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Scene.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"
#include "platform/Advertising.h"

using namespace engine;
using kavrel2048::OrientationManager;
using kavrel2048::OrientationType;

namespace {
// Fixed-width unless the frame is relatively wider than the design, so the
// whole design area always fits. For a turn between portrait and landscape
// this is the other policy of the two; for a window resized within one
// orientation it keeps the layout inside the window.
ResolutionPolicy policyFor(const Size& frame, const Size& design) {
    // A 1000 by 1000 frame against 384 by 512 gives about 2.6 and 1.95, so the height is fixed and
    // extra width shows. Equal ratios, as with 768 by 1024, fall to fixed width.
    return frame.width / design.width > frame.height / design.height ? ResolutionPolicy::FixedHeight
                                                                     : ResolutionPolicy::FixedWidth;
}
}  // namespace

void GameApplication::initGLContextAttrs() {
    ContextAttributes attrs;
    attrs.red = attrs.green = attrs.blue = attrs.alpha = 8;
    attrs.depth = 24;
    attrs.stencil = 8;
    Application::setContextAttributes(attrs);
}

bool GameApplication::applicationDidFinishLaunching() {
    Director* director = Director::getInstance();
    // A view that already exists is kept; the factory is used only when there is none.
    if (!director->getView() && Application::viewFactory())
        director->setView(Application::viewFactory()("Kavrel 2048"));
    View* view = director->getView();
    if (!view) {
        log("GameApplication: no drawing surface");
        return false;
    }
    director->setAnimationInterval(1.0 / 60.0);

    Size frame = view->getFrameSize();
    ResolutionPolicy policy = policyFor(frame, Size(384, 512));

    FileUtils* files = FileUtils::getInstance();
    files->addSearchPath("resources-ipadhd");
    files->addSearchPath("ipadhd");
    director->setContentScaleFactor(4.0f);
    view->setDesignResolutionSize(384, 512, policy);
    // Only a frame wider than it is high switches to the turned design; a square one stays with
    // 384 by 512. This comes before the first scene is built, so the splash starts in the right
    // orientation.
    if (frame.width > frame.height) {
        OrientationManager::getInstance()->setOrientation(OrientationType::Landscape);
        view->setDesignResolutionSize(512, 384, policyFor(frame, Size(512, 384)));
    }

    // The splash's two pictures decode while the rest of the start-up runs,
    // the background at the size it covers the window with; the splash asks
    // for the next screen's once it is showing.
    TextureCache* textures = TextureCache::getInstance();
    // The scale depends on the director's window size, so this has to follow the view and
    // resolution set-up above.
    textures->preload("background.jpg",
                      kavrel2048::GUtils::getBackgroundScale(textures->pictureSize("background.jpg")));
    textures->preload({"logo.png"});
    kavrel2048::Context::getInstance();
    kavrel2048::PlayServiceHandler::getInstance();
    kavrel2048::FacebookHandler::getInstance();
    kavrel2048::KeyboardControl::getInstance()->install();
    kavrel2048::MessageBoxLayer::install();

    director->runWithScene(kavrel2048::SplashScreen::scene());

    Settings* settings = Settings::getInstance();
    // A missing key reads as true, which marks the first launch. The cleared flag is flushed
    // before the event is logged, so later launches skip this block.
    if (settings->getBoolForKey("KEY_FirstOpen", true)) {
        settings->setBoolForKey("KEY_FirstOpen", false);
        settings->flush();
        AnalyticManager::LogEvent("FirstOpen");
    }
    Setting::getInstance()->getCountry();
    platform::Advertising::preloadFullScreen();
    return true;
}

void GameApplication::applicationDidEnterBackground() {
    Director* director = Director::getInstance();
    director->stopAnimation();
    if (Scene* scene = director->getRunningScene()) {
        if (auto* screen = dynamic_cast<kavrel2048::BaseNode*>(scene->getChildByName("MainScene")))
            if (kavrel2048::PlayTarget* play = screen->playTarget()) play->SaveGameState();
    }
}

void GameApplication::applicationWillEnterForeground() { Director::getInstance()->startAnimation(); }

void GameApplication::applicationScreenSizeChanged(int width, int height) {
    if (!OrientationManager::getInstance()->getCanRotate() || width < 1 || height < 1) return;
    Director* director = Director::getInstance();
    View* view = director->getView();
    if (!view) return;
    // A report of the size already in use ends here, without a new layout, a logged event or a
    // banner change.
    if (view->getFrameSize() == Size(static_cast<float>(width), static_cast<float>(height))) return;
    view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    bool landscape = height < width;
    // The order matters: orientation, design size and policy are all set before
    // onChangeOrientation is called, so whatever lays itself out there finds the new values. As at
    // launch, a square window counts as portrait.
    OrientationManager::getInstance()->setOrientation(landscape ? OrientationType::Landscape
                                                                : OrientationType::Portrait);
    Size design = landscape ? Size(512, 384) : Size(384, 512);
    view->setDesignResolutionSize(design.width, design.height, policyFor(view->getFrameSize(), design));
    OrientationManager::getInstance()->onChangeOrientation();
    AnalyticManager::LogEvent("ChangeOrientation");
    platform::Advertising::hideBanner();
    platform::Advertising::showBanner();
}
