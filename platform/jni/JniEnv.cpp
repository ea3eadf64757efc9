#include "platform/jni/JniEnv.h"

namespace platform {
namespace {

// Lives in each thread this code attached; its destructor runs at that
// thread's exit.
struct AttachedThread {
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        if (vm) vm->DetachCurrentThread();
    }
};

thread_local AttachedThread attachedThread;

// The NDK's jni.h declares AttachCurrentThread(JNIEnv**, void*), the JDK's
// (void**, void*); exactly one of these fits the header in use.
template <typename Vm>
auto attachThread(Vm* vm, JNIEnv** env, void* args) -> decltype(vm->AttachCurrentThread(env, args)) {
    return vm->AttachCurrentThread(env, args);
}
template <typename Vm>
auto attachThread(Vm* vm, JNIEnv** env, void* args)
    -> decltype(vm->AttachCurrentThread(reinterpret_cast<void**>(env), args)) {
    return vm->AttachCurrentThread(reinterpret_cast<void**>(env), args);
}

}  // namespace

JNIEnv* attachedEnv(JavaVM* vm) {
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    jint state = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (state == JNI_OK) return env;
    if (state != JNI_EDETACHED) return nullptr;
    JavaVMAttachArgs args{};
    args.version = JNI_VERSION_1_6;
    args.name = const_cast<char*>("kavrel2048 native");
    args.group = nullptr;
    if (attachThread(vm, &env, &args) != JNI_OK) return nullptr;
    attachedThread.vm = vm;
    return env;
}

bool clearPendingException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : env_(env), ok_(env->PushLocalFrame(capacity) == 0) {
    // A frame that could not be pushed leaves OutOfMemoryError pending.
    if (clearPendingException(env_)) ok_ = false;
}

LocalFrame::~LocalFrame() {
    if (ok_) env_->PopLocalFrame(nullptr);
}

GlobalRef::GlobalRef(JavaVM* vm, JNIEnv* env, jobject object)
    : vm_(vm), object_(object ? env->NewGlobalRef(object) : nullptr) {}

GlobalRef::~GlobalRef() {
    if (!object_) return;
    if (JNIEnv* env = attachedEnv(vm_)) env->DeleteGlobalRef(object_);
}

void GlobalRef::reset(JavaVM* vm, JNIEnv* env, jobject object) {
    if (object_) env->DeleteGlobalRef(object_);
    vm_ = vm;
    object_ = object ? env->NewGlobalRef(object) : nullptr;
}

}  // namespace platform
