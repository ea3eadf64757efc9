/*
 * Forwards game service requests to static Java methods and brings Java's answers back to the
 * listener or the scripting hook. Requests go out through callStatic; answers enter through the
 * static functions of Callbacks, which copy their arguments and post the rest to the main thread.
 * The file-level receiver and generation numbers tie each posted answer to one service object, so
 * an answer meant for a replaced or destroyed service is dropped. init() must run before a
 * sign-in, because beginUserInitiatedSignIn() asks Java only once the callbacks are bound.
 */
#include "platform/jni/JniGameServices.h"

#include <atomic>
#include <utility>

#include "platform/jni/JniCallbacks.h"
#include "platform/jni/JniStaticCall.h"
#include "platform/jni/JniStrings.h"

namespace platform {
namespace {

// Main thread only: the service Java's callbacks are for.
JniGameServices* receiver = nullptr;
// Generation of the service in receiver. Comparing numbers as well as the pointer tells a new
// service from an old one that had the same address.
unsigned receiverGeneration = 0;
// Atomic because deliver() reads it on whichever thread Java calls from, while receiver is left to
// the main thread.
std::atomic<unsigned> latestGeneration{0};

}  // namespace

struct JniGameServices::Callbacks {
    // Runs `work` on the main thread with the service that was newest when
    // Java called, if it is still there.
    template <typename Work>
    static void deliver(Work work) {
        // Taken on the calling thread, before posting. If service 1 is newest now and service 2
        // replaces it before the work runs, 1 no longer equals receiverGeneration and the work is
        // dropped.
        unsigned generation = latestGeneration.load();
        postToMainThread([generation, work] {
            if (receiver && receiverGeneration == generation) work(*receiver);
        });
    }

    static void JNICALL onConnectionStatusChanged(JNIEnv*, jclass, jint status) {
        deliver([status](JniGameServices& s) {
            if (s.listener_) s.listener_->onConnectionStatusChanged(status);
        });
    }
    static void JNICALL onScoreSubmitted(JNIEnv* env, jclass, jstring leaderboard, jlong score,
                                         jboolean allTime, jboolean weekly, jboolean daily) {
        // Copied now, since the jstring is a local reference that ends when this native call
        // returns, before the posted work runs.
        std::string board = fromJavaString(env, leaderboard);
        bool a = allTime == JNI_TRUE, w = weekly == JNI_TRUE, d = daily == JNI_TRUE;
        deliver([board, score, a, w, d](JniGameServices& s) {
            if (s.listener_) s.listener_->onScoreSubmitted(board, static_cast<long>(score), a, w, d);
        });
    }
    static void JNICALL onScriptingNotification(JNIEnv* env, jclass, jint code, jstring text) {
        std::string message = fromJavaString(env, text);
        deliver([code, message](JniGameServices& s) {
            if (s.hook_) s.hook_(code, message);
        });
    }
};

JniGameServices::JniGameServices(JavaVM* vm, jobject classLoader, std::string pluginClass)
    : finder_(vm, classLoader), pluginClass_(std::move(pluginClass)) {
    generation_ = ++latestGeneration;
    receiver = this;
    receiverGeneration = generation_;
}

JniGameServices::~JniGameServices() {
    // An older service destroyed after a newer one was made must not disconnect the newer one.
    if (receiver == this) receiver = nullptr;
}

void JniGameServices::init(GameServicesListener* listener) {
    listener_ = listener;
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("nativeOnConnectionStatusChanged"), const_cast<char*>("(I)V"),
         reinterpret_cast<void*>(&Callbacks::onConnectionStatusChanged)},
        {const_cast<char*>("nativeOnScoreSubmitted"), const_cast<char*>("(Ljava/lang/String;JZZZ)V"),
         reinterpret_cast<void*>(&Callbacks::onScoreSubmitted)},
        {const_cast<char*>("nativeOnScriptingNotification"), const_cast<char*>("(ILjava/lang/String;)V"),
         reinterpret_cast<void*>(&Callbacks::onScriptingNotification)},
    };
    if (JNIEnv* env = attachedEnv(finder_.vm()))
        callbacksBound_ =
            registerNatives(env, finder_, pluginClass_, {std::begin(methods), std::end(methods)});
    // Called after the binding, so a callback that Java makes from within its init already finds
    // its native method.
    callStatic(finder_, pluginClass_, "init", "()V",
               [](JNIEnv* env, jclass type, jmethodID method) { env->CallStaticVoidMethod(type, method); });
}

bool JniGameServices::isSignedIn() {
    bool signedIn = false;
    callStatic(finder_, pluginClass_, "isSignedIn", "()Z", [&](JNIEnv* env, jclass type, jmethodID method) {
        jboolean answer = env->CallStaticBooleanMethod(type, method);
        // The exception is cleared before the answer is looked at, because the value returned by a
        // call that threw means nothing.
        signedIn = !clearPendingException(env) && answer == JNI_TRUE;
    });
    return signedIn;
}

void JniGameServices::beginUserInitiatedSignIn() {
    // Without bound callbacks Java could not report the outcome, so the plugin is not asked at all
    // and the failure path below answers.
    bool asked = callbacksBound_ && callStatic(finder_, pluginClass_, "beginUserInitiatedSignIn", "()V",
                                               [](JNIEnv* env, jclass type, jmethodID method) {
                                                   env->CallStaticVoidMethod(type, method);
                                               });
    if (asked) return;
    // Nothing would ever answer the sign-in: it failed.
    unsigned generation = generation_;
    // Posted rather than called directly, so the listener hears of the failure only after this
    // method has returned. The work holds the generation instead of this, as the service may be
    // destroyed first.
    postToMainThread([generation] {
        if (receiver && receiverGeneration == generation && receiver->listener_)
            receiver->listener_->onConnectionStatusChanged(GameServicesListener::kSignInFailed);
    });
}

void JniGameServices::submitScore(const std::string& leaderboardId, long score) {
    callStatic(finder_, pluginClass_, "submitScore", "(Ljava/lang/String;J)V",
               [&](JNIEnv* env, jclass type, jmethodID method) {
                   // When the string cannot be made the call is skipped, so Java is not handed a
                   // null id.
                   if (jstring board = newJavaString(env, leaderboardId))
                       env->CallStaticVoidMethod(type, method, board, static_cast<jlong>(score));
               });
}

void JniGameServices::showLeaderboard(const std::string& leaderboardId) {
    callStatic(finder_, pluginClass_, "showLeaderboard", "(Ljava/lang/String;)V",
               [&](JNIEnv* env, jclass type, jmethodID method) {
                   if (jstring board = newJavaString(env, leaderboardId))
                       env->CallStaticVoidMethod(type, method, board);
               });
}

}  // namespace platform
