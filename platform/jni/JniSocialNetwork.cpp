/*
 * Requests leave as static calls on the Java plugin class, and answers return through native
 * methods that Java calls on its own threads; both kinds of outcome reach the listener as tasks
 * posted to the main thread. Each plugin takes a new generation number, each task carries one, and
 * a task whose number is no longer the receiver's is dropped. init() has to run before login, api,
 * the permission request or the share dialog, since those fail without calling Java until the
 * callbacks are bound. The listener is looked up when a task runs, so an answer goes to whichever
 * listener is set by then.
 */
#include "platform/jni/JniSocialNetwork.h"

#include <atomic>
#include <utility>

#include "platform/jni/JniCallbacks.h"
#include "platform/jni/JniStaticCall.h"
#include "platform/jni/JniStrings.h"

namespace platform {
namespace {

// Main thread only: the plugin Java's callbacks are for.
JniSocialNetwork* receiver = nullptr;
// Generation of the plugin in `receiver`, written together with it. It keeps its value after that
// plugin is destroyed, so a matching number alone proves nothing and `receiver` must be tested for
// null as well.
unsigned receiverGeneration = 0;
// Read on Java's threads when a callback comes in, so that a callback meant
// for a plugin that has gone since is not handed to its successor.
std::atomic<unsigned> latestGeneration{0};

// api() pastes this text into a JSON string without escaping, so it must stay free of quotes,
// backslashes and control characters.
const char* const kUnavailable = "the social network is not available";

}  // namespace

// The native methods Java calls, on whichever thread its SDK answers on.
// They only copy the values out of Java and post them to the main thread.
struct JniSocialNetwork::Callbacks {
    // The jstring is a local reference that ends with this call, and `env` belongs to this thread.
    // The posted lambda therefore captures only the C++ copies; the other callbacks follow the
    // same rule.
    static void JNICALL onLogin(JNIEnv* env, jclass, jboolean isLogin, jstring message) {
        bool ok = isLogin == JNI_TRUE;
        std::string text = fromJavaString(env, message);
        deliver([ok, text](SocialNetworkListener& l) { l.onLogin(ok, text); });
    }
    static void JNICALL onPermission(JNIEnv* env, jclass, jboolean isLogin, jstring message) {
        bool ok = isLogin == JNI_TRUE;
        std::string text = fromJavaString(env, message);
        deliver([ok, text](SocialNetworkListener& l) { l.onPermission(ok, text); });
    }
    static void JNICALL onAPI(JNIEnv* env, jclass, jstring tag, jstring reply) {
        std::string tagText = fromJavaString(env, tag);
        std::string replyText = fromJavaString(env, reply);
        deliver([tagText, replyText](SocialNetworkListener& l) { l.onAPI(tagText, replyText); });
    }
    static void JNICALL onShared(JNIEnv* env, jclass, jint outcome, jstring message) {
        std::string text = fromJavaString(env, message);
        // 0 is success and 2 is a cancel, which drops the message. 1 and any number not listed in
        // the header count as failure, so an unknown outcome still ends the share for the
        // listener.
        deliver([outcome, text](SocialNetworkListener& l) {
            if (outcome == kShareSucceeded)
                l.onSharedSuccess(text);
            else if (outcome == kShareCancelled)
                l.onSharedCancel();
            else
                l.onSharedFailed(text);
        });
    }
    static void JNICALL onGetUserInfo(JNIEnv* env, jclass, jstring userId, jstring name) {
        SocialUser user;
        user.userId = fromJavaString(env, userId);
        user.name = fromJavaString(env, name);
        deliver([user](SocialNetworkListener& l) { l.onGetUserInfo(user); });
    }
};

// Runs on Java's thread and reads only the atomic there; `receiver` and its listener are touched
// inside the posted task. Example: a callback arrives while plugin 1 is the newest and stores 1.
// If plugin 2 is constructed before the task runs, receiverGeneration is 2 and the answer is
// dropped.
template <typename Deliver>
void JniSocialNetwork::deliver(Deliver deliver) {
    unsigned generation = latestGeneration.load();
    postToMainThread([generation, deliver] {
        if (!receiver || receiverGeneration != generation || !receiver->listener_) return;
        deliver(*receiver->listener_);
    });
}

JniSocialNetwork::JniSocialNetwork(JavaVM* vm, jobject classLoader, std::string pluginClass)
    : finder_(vm, classLoader), pluginClass_(std::move(pluginClass)) {
    // The first plugin gets 1, so 0 stands for no plugin made yet. A callback arriving on a Java
    // thread between these lines already carries the new number, and its task cannot run on the
    // main thread until the constructor has finished there.
    generation_ = ++latestGeneration;
    receiver = this;
    receiverGeneration = generation_;
}

JniSocialNetwork::~JniSocialNetwork() {
    // A successor may have been constructed before this one is destroyed; clearing `receiver`
    // without the test would cut the successor off from its callbacks.
    if (receiver == this) receiver = nullptr;
}

void JniSocialNetwork::init() {
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("nativeOnLogin"), const_cast<char*>("(ZLjava/lang/String;)V"),
         reinterpret_cast<void*>(&Callbacks::onLogin)},
        {const_cast<char*>("nativeOnPermission"), const_cast<char*>("(ZLjava/lang/String;)V"),
         reinterpret_cast<void*>(&Callbacks::onPermission)},
        {const_cast<char*>("nativeOnAPI"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&Callbacks::onAPI)},
        {const_cast<char*>("nativeOnShared"), const_cast<char*>("(ILjava/lang/String;)V"),
         reinterpret_cast<void*>(&Callbacks::onShared)},
        {const_cast<char*>("nativeOnGetUserInfo"),
         const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&Callbacks::onGetUserInfo)},
    };
    // Binding comes before the plugin's own "init", so an SDK that answers during "init" already
    // finds the native methods. Without a JNIEnv callbacksBound_ stays false.
    if (JNIEnv* env = attachedEnv(finder_.vm()))
        callbacksBound_ =
            registerNatives(env, finder_, pluginClass_, {std::begin(methods), std::end(methods)});
    callStatic(finder_, pluginClass_, "init", "()V",
               [](JNIEnv* env, jclass type, jmethodID method) { env->CallStaticVoidMethod(type, method); });
}

// Posts the failure instead of calling the listener from inside the request. The task holds the
// generation and not `this`, which may be destroyed before it runs. `fail` is a plain function
// pointer, so the lambdas passed here cannot capture; the message reaches them through `what`.
void JniSocialNetwork::failLater(const std::string& what,
                                 void (*fail)(SocialNetworkListener&, const std::string&)) {
    unsigned generation = generation_;
    postToMainThread([generation, what, fail] {
        if (receiver && receiverGeneration == generation && receiver->listener_)
            fail(*receiver->listener_, what);
    });
}

// An empty list still reaches Java as a String[] of length 0, not as null.
void JniSocialNetwork::login() { login({}); }

void JniSocialNetwork::login(const std::vector<std::string>& permissions) {
    // callbacksBound_ is tested first, so Java is not asked for a login whose answer could not
    // come back.
    bool asked = callbacksBound_ && callStatic(finder_, pluginClass_, "login", "([Ljava/lang/String;)V",
                                               [&](JNIEnv* env, jclass type, jmethodID method) {
                                                   if (jobjectArray list = newStringArray(env, permissions))
                                                       env->CallStaticVoidMethod(type, method, list);
                                               });
    // Without the plugin the login screens would wait for ever.
    if (!asked)
        failLater(kUnavailable, [](SocialNetworkListener& l, const std::string& m) { l.onLogin(false, m); });
}

bool JniSocialNetwork::isLoggedIn() {
    bool loggedIn = false;
    callStatic(finder_, pluginClass_, "isLoggedIn", "()Z", [&](JNIEnv* env, jclass type, jmethodID method) {
        jboolean answer = env->CallStaticBooleanMethod(type, method);
        // The value returned by a Java method that threw is meaningless, so the exception is
        // checked before `answer` is used. With a missing plugin the lambda does not run and the
        // result stays false.
        loggedIn = !clearPendingException(env) && answer == JNI_TRUE;
    });
    return loggedIn;
}

std::string JniSocialNetwork::getUserID() {
    std::string id;
    callStatic(finder_, pluginClass_, "getUserID", "()Ljava/lang/String;",
               [&](JNIEnv* env, jclass type, jmethodID method) {
                   jobject answer = env->CallStaticObjectMethod(type, method);
                   // Reading the string makes further JNI calls, which are not allowed while an
                   // exception is pending. An empty id can mean a Java null, an empty text or a
                   // failed call.
                   if (!clearPendingException(env)) id = fromJavaString(env, static_cast<jstring>(answer));
               });
    return id;
}

void JniSocialNetwork::logout() {
    callStatic(finder_, pluginClass_, "logout", "()V",
               [](JNIEnv* env, jclass type, jmethodID method) { env->CallStaticVoidMethod(type, method); });
}

void JniSocialNetwork::api(const std::string& path, GraphMethod method, const GraphParams& params,
                           const std::string& tag) {
    // Parameters travel as one array: key, value, key, value...
    std::vector<std::string> flat;
    // Two parameters give four elements: the key of pair i is at 2i and its value at 2i + 1. Java
    // must read them in the same steps of two.
    for (const auto& [key, value] : params) {
        flat.push_back(key);
        flat.push_back(value);
    }
    // These codes are fixed here and do not follow the enum's own values, so reordering
    // GraphMethod leaves what Java receives unchanged. Post is 1, Delete is 2, everything else is
    // 0.
    jint methodCode = method == GraphMethod::Post ? 1 : method == GraphMethod::Delete ? 2 : 0;
    bool asked = callbacksBound_ &&
                 callStatic(finder_, pluginClass_, "api",
                            "(Ljava/lang/String;I[Ljava/lang/String;Ljava/lang/String;)V",
                            [&](JNIEnv* env, jclass type, jmethodID id) {
                                jstring jpath = newJavaString(env, path);
                                jobjectArray jparams = newStringArray(env, flat);
                                jstring jtag = newJavaString(env, tag);
                                if (jpath && jparams && jtag)
                                    env->CallStaticVoidMethod(type, id, jpath, methodCode, jparams, jtag);
                            });
    if (asked) return;
    // The reply's shape is the graph's own error reply.
    std::string reply = std::string("{\"error\":{\"message\":\"") + kUnavailable + "\"}}";
    // Posted directly because failLater's function pointer has no way to carry the tag, which
    // onAPI passes on beside the reply.
    unsigned generation = generation_;
    postToMainThread([generation, tag, reply] {
        if (receiver && receiverGeneration == generation && receiver->listener_)
            receiver->listener_->onAPI(tag, reply);
    });
}

void JniSocialNetwork::requestPublishPermissions(const std::vector<std::string>& permissions) {
    bool asked = callbacksBound_ &&
                 callStatic(finder_, pluginClass_, "requestPublishPermissions", "([Ljava/lang/String;)V",
                            [&](JNIEnv* env, jclass type, jmethodID method) {
                                if (jobjectArray list = newStringArray(env, permissions))
                                    env->CallStaticVoidMethod(type, method, list);
                            });
    if (!asked)
        failLater(kUnavailable,
                  [](SocialNetworkListener& l, const std::string& m) { l.onPermission(false, m); });
}

// info.type crosses as its own numeric value, unlike api's method codes, so renumbering it changes
// what the Java side receives.
void JniSocialNetwork::dialog(const ShareInfo& info) {
    bool asked = callbacksBound_ &&
                 callStatic(finder_, pluginClass_, "share",
                            "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                            [&](JNIEnv* env, jclass type, jmethodID method) {
                                jstring title = newJavaString(env, info.title);
                                jstring link = newJavaString(env, info.link);
                                jstring text = newJavaString(env, info.text);
                                jstring image = newJavaString(env, info.imagePath);
                                if (title && link && text && image)
                                    env->CallStaticVoidMethod(type, method, static_cast<jint>(info.type),
                                                              title, link, text, image);
                            });
    if (!asked)
        failLater(kUnavailable, [](SocialNetworkListener& l, const std::string& m) { l.onSharedFailed(m); });
}

void JniSocialNetwork::cancelLogin() {
    callStatic(finder_, pluginClass_, "cancelLogin", "()V",
               [](JNIEnv* env, jclass type, jmethodID method) { env->CallStaticVoidMethod(type, method); });
}

}  // namespace platform
