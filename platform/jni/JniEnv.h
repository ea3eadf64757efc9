// Small JNI helpers shared by the phone services: the JNIEnv of the calling
// thread (attached on first use and detached when that thread ends), local
// reference and local frame guards, and exception clearing.
#pragma once

#include <jni.h>

namespace platform {

// The calling thread's JNIEnv, attaching the thread to `vm` when it is not
// attached yet; null when that fails. A thread attached here is detached
// again when it exits, so short-lived native threads do not pile up in the VM.
JNIEnv* attachedEnv(JavaVM* vm);

// Clears a pending Java exception; true when there was one. Every call into
// Java that can throw is followed by this, so a throwing host method never
// leaves an exception pending in native code.
bool clearPendingException(JNIEnv* env);

// Frees every local reference made while it lives. Callers that cannot get
// a frame (out of memory in the VM) must not go on; check ok().
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint capacity);
    ~LocalFrame();
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
    bool ok() const { return ok_; }

private:
    JNIEnv* env_;
    bool ok_;
};

// Owns one global reference.
class GlobalRef {
public:
    GlobalRef() = default;
    GlobalRef(JavaVM* vm, JNIEnv* env, jobject object);
    ~GlobalRef();
    GlobalRef(const GlobalRef&) = delete;
    GlobalRef& operator=(const GlobalRef&) = delete;
    jobject get() const { return object_; }
    // Drops the reference held and holds `object` (null: nothing) instead.
    void reset(JavaVM* vm, JNIEnv* env, jobject object);

private:
    JavaVM* vm_ = nullptr;
    jobject object_ = nullptr;
};

}  // namespace platform
