#include "platform/jni/JniCallbacks.h"

#include <utility>

#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"

namespace platform {

bool registerNatives(JNIEnv* env, const JniClassFinder& finder, const std::string& slashName,
                     const std::vector<JNINativeMethod>& methods) {
    // Frees the class reference on every return path; the binding belongs to the class itself and
    // outlasts this local reference.
    LocalFrame frame(env, 4);
    if (!frame.ok()) return false;
    jclass type = finder.find(env, slashName);
    if (!type) return false;
    jint result = env->RegisterNatives(type, methods.data(), static_cast<jint>(methods.size()));
    // NoSuchMethodError when a name or signature has no native method to bind
    if (clearPendingException(env)) return false;
    return result == JNI_OK;
}

void postToMainThread(std::function<void()> work) {
    engine::Director::getInstance()->getScheduler()->performFunctionInMainThread(std::move(work));
}

}  // namespace platform
