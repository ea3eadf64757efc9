// The phone's native entry point. SDL's Java activity loads the game's
// library and calls SDL_main on its own thread, a Java thread; the backend
// owns that function and hands what the phone app needs to the entry the
// app registered. The Java types stay opaque here, so the engine does not
// depend on JNI.
#pragma once

#include <string>

namespace engine {

struct PhoneLaunch {
    void* jniEnv = nullptr;       // JNIEnv* of SDL's thread
    void* activity = nullptr;     // jobject: a local reference to the activity, valid during the call
    std::string internalStorage;  // the app's internal storage directory, without a trailing '/'
};

// Answers the process's exit code.
using PhoneEntry = int (*)(const PhoneLaunch& launch);

// Registered by the phone app before SDL starts it (a static initialiser in
// the app's library); SDL_main fails without one.
void setPhoneEntry(PhoneEntry entry);

}  // namespace engine
