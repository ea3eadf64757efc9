// Calls of static Java methods found at the moment of the call: the class
// through a JniClassFinder, the method by name and signature. Everything the
// call makes is freed with its local frame; a missing class or method, or
// an exception thrown by the method, makes the call answer false with
// nothing pending.
#pragma once

#include <jni.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/jni/JniClassFinder.h"
#include "platform/jni/JniEnv.h"

namespace platform {

// `call(env, type, method)` makes the JNI call itself (and may make strings
// or arrays for it, inside the same frame).
template <typename Call>
bool callStatic(const JniClassFinder& finder, const std::string& slashName, const char* name,
                const char* signature, Call&& call) {
    JNIEnv* env = attachedEnv(finder.vm());
    if (!env) return false;
    LocalFrame frame(env, 16);
    if (!frame.ok()) return false;
    jclass type = finder.find(env, slashName);
    if (!type) return false;
    jmethodID method = env->GetStaticMethodID(type, name, signature);
    // NoSuchMethodError, or the class's initialiser threw
    if (clearPendingException(env) || !method) return false;
    std::forward<Call>(call)(env, type, method);
    return !clearPendingException(env);
}

// A String[] of `texts` (a local reference), or null with nothing pending.
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::string>& texts);

}  // namespace platform
