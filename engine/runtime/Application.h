// What the host calls on the game: launch, background, foreground and a
// change of the drawing surface's size.
#pragma once

namespace engine {

struct ContextAttributes {
    int red = 8, green = 8, blue = 8, alpha = 8, depth = 24, stencil = 8;
};

class Application {
public:
    virtual ~Application() = default;
    virtual void initGLContextAttrs() {}
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void applicationScreenSizeChanged(int width, int height) = 0;

    static void setContextAttributes(const ContextAttributes& attrs) { attributes() = attrs; }
    static ContextAttributes& attributes() {
        static ContextAttributes attrs;
        return attrs;
    }
    // Makes the drawing surface when the director has none (the host sets the factory).
    using ViewFactory = class View* (*)(const char* title);
    static void setViewFactory(ViewFactory factory) { viewFactory() = factory; }
    static ViewFactory& viewFactory() {
        static ViewFactory factory = nullptr;
        return factory;
    }
};

}  // namespace engine
