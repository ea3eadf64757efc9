/*
 * Starts one Java VM inside the test process and wraps the JNI calls the tests make on it. What
 * the VM prints passes through a hook into a shared buffer guarded by a mutex, which the tests
 * read and clear. The JNI environment kept here belongs to the thread that started the VM, so the
 * helpers that use it must run on that thread. Loaders and classes come back as global references
 * that the caller owns, while a thread object comes back as a local one. A Java exception met
 * along the way is turned into a test failure.
 */
#include "TestJvm.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace jnitest {
namespace {

// The VM may print from any of its threads while a test reads the buffer.
std::mutex outputMutex;
std::string vmOutput;

// Formats once into text and echoes that, since args cannot be walked a second time. A message is
// kept up to 4095 characters, and the count returned is its full length.
jint JNICALL captureOutput(FILE* stream, const char* format, va_list args) {
    char text[4096];
    int n = std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(outputMutex);
    vmOutput += text;
    std::fputs(text, stream ? stream : stderr);
    return n;
}

// Under -Xcheck:jni every call that may throw must be followed by a check,
// the tests' own calls included.
void check(JNIEnv* env, const char* what) {
    if (!env->ExceptionCheck()) return;
    env->ExceptionDescribe();
    // Few JNI functions may be called while an exception is pending, so it is cleared before the
    // caller goes on.
    env->ExceptionClear();
    ADD_FAILURE() << "Java exception in " << what;
}

}  // namespace

// The root is a string fixed at build time; classDir("host", "recording") gives
// <root>/host/recording.
std::string classDir(const std::string& group, const std::string& variant) {
    return std::string(KAVREL_JNI_CLASSES) + "/" + group + "/" + variant;
}

TestJvm& TestJvm::get() {
    // JNI does not support several VMs in one process, so this one is built once and kept until
    // the process ends.
    static TestJvm jvm;
    return jvm;
}

TestJvm::TestJvm() {
    // The option below points into this string, so it must live until JNI_CreateJavaVM returns.
    // Its directory is where load() looks when given no loader.
    std::string classPath = "-Djava.class.path=" + classDir("host", "recording");
    JavaVMOption options[3];
    options[0].optionString = const_cast<char*>(classPath.c_str());
    options[1].optionString = const_cast<char*>("-Xcheck:jni");
    // A name JNI reserves: the VM takes the function in extraInfo and prints through it.
    options[2].optionString = const_cast<char*>("vfprintf");
    options[2].extraInfo = reinterpret_cast<void*>(&captureOutput);
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 3;
    args.options = options;
    // An option the VM does not know makes the start fail instead of being dropped quietly.
    args.ignoreUnrecognized = JNI_FALSE;
    void* env = nullptr;
    jint created = JNI_CreateJavaVM(&vm_, &env, &args);
    if (created != JNI_OK) {
        std::fprintf(stderr, "JNI_CreateJavaVM failed: %d\n", created);
        // Without a VM env_ would stay null and the first helper would crash, so the run ends here
        // with the error code printed.
        std::abort();
    }
    env_ = static_cast<JNIEnv*>(env);
}

std::string TestJvm::output() const {
    std::lock_guard<std::mutex> lock(outputMutex);
    return vmOutput;
}

void TestJvm::clearOutput() {
    std::lock_guard<std::mutex> lock(outputMutex);
    vmOutput.clear();
}

jobject TestJvm::newLoader(const std::string& directory) {
    JNIEnv* e = env_;
    jclass urlClass = e->FindClass("java/net/URL");
    check(e, "FindClass");
    jmethodID urlInit = e->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V");
    check(e, "GetMethodID");
    // The closing slash matters: URLClassLoader takes an address ending in one as a directory of
    // classes and anything else as a JAR file.
    jstring address = e->NewStringUTF(("file:" + directory + "/").c_str());
    check(e, "NewStringUTF");
    jobject url = e->NewObject(urlClass, urlInit, address);
    check(e, "NewObject");
    jobjectArray urls = e->NewObjectArray(1, urlClass, url);
    check(e, "NewObjectArray");
    jclass loaderClass = e->FindClass("java/net/URLClassLoader");
    check(e, "FindClass");
    jmethodID loaderInit = e->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;Ljava/lang/ClassLoader;)V");
    check(e, "GetMethodID");
    // A loader asks its parent first. With the application loader as parent, a class of the same
    // name on the class path would hide the variant in this directory.
    jobject loader = e->NewObject(loaderClass, loaderInit, urls, nullptr);
    check(e, "NewObject");
    EXPECT_FALSE(e->ExceptionCheck());
    e->ExceptionClear();
    jobject global = e->NewGlobalRef(loader);
    // This thread entered from native code and never returns to Java, which is what would free
    // local references, so they are deleted by hand.
    for (jobject ref : {static_cast<jobject>(urlClass), static_cast<jobject>(address), url,
                        static_cast<jobject>(urls), static_cast<jobject>(loaderClass), loader})
        e->DeleteLocalRef(ref);
    return global;
}

jclass TestJvm::load(jobject loader, const std::string& dottedName) {
    JNIEnv* e = env_;
    jobject found = nullptr;
    if (!loader) {
        // FindClass wants slashes where loadClass wants dots: "a.b.C" becomes "a/b/C".
        std::string slashed = dottedName;
        for (char& c : slashed)
            if (c == '.') c = '/';
        found = e->FindClass(slashed.c_str());
        check(e, "FindClass");
    } else {
        jclass loaderClass = e->FindClass("java/lang/ClassLoader");
        check(e, "FindClass");
        jmethodID loadClass =
            e->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
        check(e, "GetMethodID");
        jstring name = e->NewStringUTF(dottedName.c_str());
        check(e, "NewStringUTF");
        // loadClass does not run static initialisers; they run at first use, such as the field
        // lookup in staticInt().
        found = e->CallObjectMethod(loader, loadClass, name);
        check(e, "CallObjectMethod");
        e->DeleteLocalRef(name);
        e->DeleteLocalRef(loaderClass);
    }
    if (e->ExceptionCheck()) {
        e->ExceptionDescribe();
        e->ExceptionClear();
        ADD_FAILURE() << "cannot load " << dottedName;
        return nullptr;
    }
    // A global reference keeps the class, and the field and method ids taken from it, valid across
    // calls.
    jclass global = static_cast<jclass>(e->NewGlobalRef(found));
    e->DeleteLocalRef(found);
    return global;
}

// A missing field fails the test and gives -1, which a real field could hold as well.
int TestJvm::staticInt(jclass type, const char* field) {
    jfieldID id = env_->GetStaticFieldID(type, field, "I");
    check(env_, "GetStaticFieldID");
    EXPECT_NE(id, nullptr) << field;
    if (!id) {
        env_->ExceptionClear();
        return -1;
    }
    return env_->GetStaticIntField(type, id);
}

void TestJvm::setStaticString(jclass type, const char* field, const std::u16string* text) {
    jfieldID id = env_->GetStaticFieldID(type, field, "Ljava/lang/String;");
    check(env_, "GetStaticFieldID");
    ASSERT_NE(id, nullptr) << field;
    jstring value =
        text ? env_->NewString(reinterpret_cast<const jchar*>(text->data()), static_cast<jsize>(text->size()))
             : nullptr;
    env_->SetStaticObjectField(type, id, value);
    if (value) env_->DeleteLocalRef(value);
}

void TestJvm::setStaticBool(jclass type, const char* field, bool value) {
    jfieldID id = env_->GetStaticFieldID(type, field, "Z");
    check(env_, "GetStaticFieldID");
    ASSERT_NE(id, nullptr) << field;
    env_->SetStaticBooleanField(type, id, value ? JNI_TRUE : JNI_FALSE);
}

void TestJvm::setProperty(const char* name, const std::string& value) {
    jclass system = env_->FindClass("java/lang/System");
    jmethodID set = env_->GetStaticMethodID(system, "setProperty",
                                            "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    jstring key = env_->NewStringUTF(name);
    jstring text = env_->NewStringUTF(value.c_str());
    // setProperty answers the previous value, null when there was none, hence the null test before
    // deleting.
    jobject old = env_->CallStaticObjectMethod(system, set, key, text);
    ASSERT_FALSE(env_->ExceptionCheck());
    for (jobject ref :
         {static_cast<jobject>(system), static_cast<jobject>(key), static_cast<jobject>(text), old})
        if (ref) env_->DeleteLocalRef(ref);
}

// The caller deletes the reference; it is null when the field is missing or holds null.
jobject TestJvm::staticThread(jclass type, const char* field) {
    jfieldID id = env_->GetStaticFieldID(type, field, "Ljava/lang/Thread;");
    check(env_, "GetStaticFieldID");
    EXPECT_NE(id, nullptr) << field;
    if (!id) {
        env_->ExceptionClear();
        return nullptr;
    }
    return env_->GetStaticObjectField(type, id);
}

std::u16string TestJvm::chars(jstring text) {
    const jchar* units = env_->GetStringChars(text, nullptr);
    check(env_, "GetStringChars");
    // GetStringChars does not promise a closing zero, so the length is asked for separately. The
    // copy is made before the units are released.
    std::u16string out(reinterpret_cast<const char16_t*>(units),
                       static_cast<size_t>(env_->GetStringLength(text)));
    env_->ReleaseStringChars(text, units);
    return out;
}

std::vector<std::u16string> TestJvm::strings(jclass type, const char* method) {
    std::vector<std::u16string> out;
    jmethodID id = env_->GetStaticMethodID(type, method, "()[Ljava/lang/String;");
    check(env_, "GetStaticMethodID");
    EXPECT_NE(id, nullptr) << method;
    if (!id) {
        env_->ExceptionClear();
        return out;
    }
    auto array = static_cast<jobjectArray>(env_->CallStaticObjectMethod(type, id));
    check(env_, "CallStaticObjectMethod");
    jsize n = env_->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        auto text = static_cast<jstring>(env_->GetObjectArrayElement(array, i));
        check(env_, "GetObjectArrayElement");
        out.push_back(chars(text));
        // Freed on each turn so that a long array does not pile up local references.
        env_->DeleteLocalRef(text);
    }
    env_->DeleteLocalRef(array);
    return out;
}

}  // namespace jnitest
