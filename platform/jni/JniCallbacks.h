// Calls from Java into the game: native methods registered on a Java class
// with RegisterNatives (so no exported Java_... symbol names tie the
// library to one package), and the hand-over of what they bring to the
// engine's main thread, where every game callback runs.
#pragma once

#include <jni.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/jni/JniClassFinder.h"

namespace platform {

// Binds `methods` to the native methods of the class `slashName`. False, with
// nothing pending, when the class cannot be loaded or a method does not match
// a native method of that class.
bool registerNatives(JNIEnv* env, const JniClassFinder& finder, const std::string& slashName,
                     const std::vector<JNINativeMethod>& methods);

// Runs `work` on the engine's main thread at the start of its next frame.
// Safe from any thread, Java's own threads included.
void postToMainThread(std::function<void()> work);

}  // namespace platform
