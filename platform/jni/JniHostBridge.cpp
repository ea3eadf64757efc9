#include "platform/jni/JniHostBridge.h"

#include <utility>

#include "platform/jni/JniStrings.h"

namespace platform {
namespace {

const char* const kNotAvailable = "Not Available!";

// The static method's id, or null with nothing pending. Looked up afresh on
// every call: the host may load, replace or drop its classes at any time.
jmethodID findStatic(JNIEnv* env, jclass type, const char* name, const char* signature) {
    jmethodID method = env->GetStaticMethodID(type, name, signature);
    // A failed lookup throws NoSuchMethodError; a class whose initialiser
    // throws fails here too. Either way the method counts as missing.
    if (clearPendingException(env)) return nullptr;
    return method;
}

}  // namespace

JniHostBridge::JniHostBridge(JavaVM* vm, jobject classLoader, HostClassNames names, std::string appVersion)
    : finder_(vm, classLoader), names_(std::move(names)), appVersion_(std::move(appVersion)) {}

void JniHostBridge::logEvent(const std::string& name) {
    JNIEnv* env = attachedEnv(finder_.vm());
    if (!env) return;
    LocalFrame frame(env, 8);
    if (!frame.ok()) return;
    jclass type = finder_.find(env, names_.activity);
    if (!type) return;
    jmethodID method = findStatic(env, type, "LogEvent", "(Ljava/lang/String;)V");
    if (!method) return;
    jstring text = newJavaString(env, name);
    if (!text) return;
    env->CallStaticVoidMethod(type, method, text);
    clearPendingException(env);
}

std::string JniHostBridge::hostText(const std::string& className, const char* methodName) {
    JNIEnv* env = attachedEnv(finder_.vm());
    if (!env) return kNotAvailable;
    LocalFrame frame(env, 8);
    if (!frame.ok()) return kNotAvailable;
    jclass type = finder_.find(env, className);
    if (!type) return kNotAvailable;
    jmethodID method = findStatic(env, type, methodName, "()Ljava/lang/String;");
    if (!method) return kNotAvailable;
    jobject result = env->CallStaticObjectMethod(type, method);
    if (clearPendingException(env)) return kNotAvailable;
    bool wasNull = false;
    std::string text = fromJavaString(env, static_cast<jstring>(result), &wasNull);
    return wasNull ? kNotAvailable : text;
}

std::string JniHostBridge::deviceModel() { return hostText(names_.utility, "getCurrentDeviceJNI"); }

std::string JniHostBridge::systemVersion() { return hostText(names_.utility, "getCurrentDeviceVersionJNI"); }

bool JniHostBridge::isNetworkAvailable() {
    JNIEnv* env = attachedEnv(finder_.vm());
    if (!env) return false;
    LocalFrame frame(env, 8);
    if (!frame.ok()) return false;
    jclass type = finder_.find(env, names_.network);
    if (!type) return false;
    jmethodID method = findStatic(env, type, "isNetworkAvailableJNI", "()Z");
    if (!method) return false;
    jboolean online = env->CallStaticBooleanMethod(type, method);
    if (clearPendingException(env)) return false;
    return online == JNI_TRUE;
}

}  // namespace platform
