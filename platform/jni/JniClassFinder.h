// Finds application classes by name. On a phone, FindClass from a thread that
// native code attached sees only the system classes, so lookups go through
// the application's class loader when one is given; without one they go
// through FindClass. Nothing is cached: each lookup asks the loader again.
#pragma once

#include <jni.h>

#include <string>

#include "platform/jni/JniEnv.h"

namespace platform {

class JniClassFinder {
public:
    // `classLoader` may be null; a global reference to it is kept.
    JniClassFinder(JavaVM* vm, jobject classLoader);

    // A local reference to the class named "com/example/Name", or null with
    // no exception pending when it cannot be loaded (missing, failed to load).
    jclass find(JNIEnv* env, const std::string& slashName) const;

    // The class loader that loaded `object`'s class (a local reference, null
    // when there is none or on failure). The phone's main sets up the finder
    // with its activity's loader through this.
    static jobject classLoaderOf(JNIEnv* env, jobject object);

    JavaVM* vm() const { return vm_; }

private:
    JavaVM* vm_;
    GlobalRef loader_;
    jmethodID loadClass_ = nullptr;
};

}  // namespace platform
