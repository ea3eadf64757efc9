/*
 * Builds the String[] arguments that request lambdas pass to Java inside callStatic's local frame.
 */
#include "platform/jni/JniStaticCall.h"

#include "platform/jni/JniStrings.h"

namespace platform {

// No texts give an array of length 0, so null is left to mean failure.
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::string>& texts) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (clearPendingException(env) || !stringClass) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (clearPendingException(env) || !array) return nullptr;
    for (size_t i = 0; i < texts.size(); ++i) {
        jstring text = newJavaString(env, texts[i]);
        if (!text) {
            env->DeleteLocalRef(array);
            return nullptr;
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
        // The array now holds the string; dropping the local reference each round keeps a long
        // list from filling the reference table.
        env->DeleteLocalRef(text);
        if (clearPendingException(env)) {
            env->DeleteLocalRef(array);
            return nullptr;
        }
    }
    return array;
}

}  // namespace platform
