// The phone app's entry, which the SDL backend calls once SDL's activity
// has started the native side: the Java VM and the application's class
// loader, the paths, and the app until the activity finishes.
#include <jni.h>

#include <string>

#include "PhoneApp.h"
#include "engine/backend/sdl/SdlPhoneEntry.h"
#include "engine/core/Log.h"
#include "platform/jni/JniClassFinder.h"

namespace {

int runPhoneApp(const engine::PhoneLaunch& launch) {
    auto* env = static_cast<JNIEnv*>(launch.jniEnv);
    JavaVM* vm = nullptr;
    if (!env || env->GetJavaVM(&vm) != JNI_OK) {
        engine::log("kavrel2048: no Java VM");
        return 1;
    }
    // The application's class loader: threads native code attaches later
    // could not find the host classes with FindClass.
    jobject loader = platform::JniClassFinder::classLoaderOf(env, static_cast<jobject>(launch.activity));

    // The activity extracts the assets to <internal storage>/Resources before
    // SDL starts; the game's own files live beside them.
    phone::PhonePaths paths;
    paths.resources = launch.internalStorage + "/Resources/";
    paths.writable = launch.internalStorage + "/data/";

    int code = 0;
    {
        phone::PhoneApp app(vm, loader, paths);
        code = app.run();
    }
    if (loader) env->DeleteLocalRef(loader);
    return code;
}

// Before SDL's activity can call in: the library is loaded first.
[[maybe_unused]] const bool registered = (engine::setPhoneEntry(runPhoneApp), true);

}  // namespace
