// The native entry point. SDL's Java activity loads libkavrel2048.so and
// calls SDL_main on its own SDL thread, a Java thread, so the JNIEnv SDL
// hands out belongs to it.
#include <SDL.h>
#include <SDL_system.h>
#include <jni.h>

#include <string>

#include "PhoneApp.h"
#include "engine/core/Log.h"
#include "platform/jni/JniClassFinder.h"
#include "platform/jni/JniEnv.h"

int main(int /*argc*/, char* /*argv*/[]) {
    auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
    JavaVM* vm = nullptr;
    if (!env || env->GetJavaVM(&vm) != JNI_OK) {
        engine::log("kavrel2048: no Java VM");
        return 1;
    }
    // The application's class loader: threads native code attaches later
    // could not find the host classes with FindClass.
    auto* activity = static_cast<jobject>(SDL_AndroidGetActivity());
    jobject loader = platform::JniClassFinder::classLoaderOf(env, activity);
    if (activity) env->DeleteLocalRef(activity);

    // The activity extracts the assets to <internal storage>/Resources before
    // SDL starts; the game's own files live beside them.
    const char* internal = SDL_AndroidGetInternalStoragePath();
    if (!internal) {
        engine::log("kavrel2048: no internal storage: %s", SDL_GetError());
        if (loader) env->DeleteLocalRef(loader);
        return 1;
    }
    phone::PhonePaths paths;
    paths.resources = std::string(internal) + "/Resources/";
    paths.writable = std::string(internal) + "/data/";

    int code = 0;
    {
        phone::PhoneApp app(vm, loader, paths);
        code = app.run();
    }
    if (loader) env->DeleteLocalRef(loader);
    return code;
}
