/*
 * Passes events to static methods of the host's Java classes and asks them about the device and
 * the network. Each method picks its class from names_ and hands callStatic a lambda that makes
 * the actual JNI call and copies the answer into a local. A question that gets no usable answer
 * falls back to a fixed value: kNotAvailable for texts, false for the network.
 */
#include "platform/jni/JniHostBridge.h"

#include <utility>

#include "platform/jni/JniStaticCall.h"
#include "platform/jni/JniStrings.h"

namespace platform {
namespace {
const char* const kNotAvailable = "Not Available!";
}  // namespace

JniHostBridge::JniHostBridge(JavaVM* vm, jobject classLoader, HostClassNames names, std::string appVersion)
    : finder_(vm, classLoader), names_(std::move(names)), appVersion_(std::move(appVersion)) {}

void JniHostBridge::logEvent(const std::string& name) {
    callStatic(finder_, names_.activity, "LogEvent", "(Ljava/lang/String;)V",
               [&](JNIEnv* env, jclass type, jmethodID method) {
                   if (jstring text = newJavaString(env, name)) env->CallStaticVoidMethod(type, method, text);
               });
}

// wasNull starts true and only the conversion can lower it. A throwing method skips the
// conversion, so it ends in kNotAvailable, as does a call that callStatic reports as failed.
std::string JniHostBridge::hostText(const std::string& className, const char* methodName) {
    std::string text;
    bool wasNull = true;
    bool called = callStatic(finder_, className, methodName, "()Ljava/lang/String;",
                             [&](JNIEnv* env, jclass type, jmethodID method) {
                                 jobject result = env->CallStaticObjectMethod(type, method);
                                 if (!clearPendingException(env))
                                     text = fromJavaString(env, static_cast<jstring>(result), &wasNull);
                             });
    return called && !wasNull ? text : kNotAvailable;
}

std::string JniHostBridge::deviceModel() { return hostText(names_.utility, "getCurrentDeviceJNI"); }

std::string JniHostBridge::systemVersion() { return hostText(names_.utility, "getCurrentDeviceVersionJNI"); }

bool JniHostBridge::isNetworkAvailable() {
    // Stays false unless Java answers true without throwing, so a failed lookup counts as offline.
    bool online = false;
    callStatic(finder_, names_.network, "isNetworkAvailableJNI", "()Z",
               [&](JNIEnv* env, jclass type, jmethodID method) {
                   jboolean answer = env->CallStaticBooleanMethod(type, method);
                   online = !clearPendingException(env) && answer == JNI_TRUE;
               });
    return online;
}

}  // namespace platform
