/*
 * Keeps the one function the phone app registers and, on Android, runs it from SDL's main with the
 * Java environment, activity and storage path. Registration must come first; a missing entry,
 * environment or path ends with code 1.
 */
#include "engine/backend/sdl/SdlPhoneEntry.h"

#include "engine/core/Log.h"

namespace engine {
namespace {

// A static inside a function, so another file's static initialiser can register whatever the
// initialisation order.
PhoneEntry& registeredEntry() {
    static PhoneEntry entry = nullptr;
    return entry;
}

}  // namespace

void setPhoneEntry(PhoneEntry entry) { registeredEntry() = entry; }

}  // namespace engine

#ifdef __ANDROID__
#include <SDL.h>
#include <SDL_system.h>
#include <jni.h>

// SDL.h names this SDL_main on the phone; SDL's activity calls it.
int main(int, char*[]) {
    engine::PhoneEntry entry = engine::registeredEntry();
    if (!entry) {
        engine::log("kavrel2048: no phone entry registered");
        return 1;
    }
    auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
    if (!env) {
        engine::log("kavrel2048: no Java environment");
        return 1;
    }
    const char* internal = SDL_AndroidGetInternalStoragePath();
    if (!internal) {
        engine::log("kavrel2048: no internal storage: %s", SDL_GetError());
        return 1;
    }
    engine::PhoneLaunch launch;
    launch.jniEnv = env;
    launch.activity = SDL_AndroidGetActivity();
    launch.internalStorage = internal;
    const int code = entry(launch);
    // The local reference is dropped only after the entry returns.
    if (launch.activity) env->DeleteLocalRef(static_cast<jobject>(launch.activity));
    return code;
}
#endif
