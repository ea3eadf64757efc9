/*
 * Looks up Java classes through a kept loader's loadClass method, or through FindClass when no
 * loader could be set up. The constructor resolves loadClass first and takes the global loader
 * reference last, so an earlier failure leaves loader_ empty and find() on the FindClass path.
 * Results are local references, which the caller's frame or an explicit delete must free.
 */
#include "platform/jni/JniClassFinder.h"

#include <algorithm>

#include "platform/jni/JniStrings.h"

namespace platform {

JniClassFinder::JniClassFinder(JavaVM* vm, jobject classLoader) : vm_(vm) {
    JNIEnv* env = attachedEnv(vm);
    if (!env || !classLoader) return;
    LocalFrame frame(env, 4);
    if (!frame.ok()) return;
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    if (clearPendingException(env) || !loaderClass) return;
    loadClass_ = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    if (clearPendingException(env) || !loadClass_) {
        loadClass_ = nullptr;
        return;
    }
    loader_.reset(vm, env, classLoader);
}

jclass JniClassFinder::find(JNIEnv* env, const std::string& slashName) const {
    if (slashName.empty()) return nullptr;
    if (!loader_.get() || !loadClass_) {
        jclass found = env->FindClass(slashName.c_str());
        if (clearPendingException(env)) return nullptr;
        return found;
    }
    std::string binaryName = slashName;
    // loadClass wants dots where FindClass wants slashes: "com/example/Name" becomes
    // "com.example.Name".
    std::replace(binaryName.begin(), binaryName.end(), '/', '.');
    jstring name = newJavaString(env, binaryName);
    if (!name) return nullptr;
    jobject found = env->CallObjectMethod(loader_.get(), loadClass_, name);
    // Allowed before the exception check, because DeleteLocalRef is one of the few JNI calls
    // permitted while an exception is pending.
    env->DeleteLocalRef(name);
    if (clearPendingException(env)) {
        if (found) env->DeleteLocalRef(found);
        return nullptr;
    }
    return static_cast<jclass>(found);
}

jobject JniClassFinder::classLoaderOf(JNIEnv* env, jobject object) {
    if (!object) return nullptr;
    jclass objectClass = env->GetObjectClass(object);
    jclass classClass = env->FindClass("java/lang/Class");
    jobject loader = nullptr;
    // The clearing comes first in the test, so it runs even when classClass is null.
    if (!clearPendingException(env) && classClass) {
        jmethodID getLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
        if (!clearPendingException(env) && getLoader) {
            loader = env->CallObjectMethod(objectClass, getLoader);
            if (clearPendingException(env)) loader = nullptr;
        }
    }
    if (classClass) env->DeleteLocalRef(classClass);
    env->DeleteLocalRef(objectClass);
    return loader;
}

}  // namespace platform
