// One Java VM per test process, started with -Xcheck:jni so that misuse of
// JNI (an exception left pending, a leaked local reference, a wrong type)
// shows up in its output, which the tests read. Everything here talks to
// Java directly, never through the code under test.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace jnitest {

class TestJvm {
public:
    // Starts the VM on first use, on the calling thread (the tests' main thread).
    static TestJvm& get();

    JavaVM* vm() const { return vm_; }
    JNIEnv* env() const { return env_; }

    // What the VM printed (warnings of the JNI checks among it).
    std::string output() const;
    void clearOutput();

    // A class loader (global reference) over one directory of class files
    // with no parent but the VM's own classes, so that each variant of the
    // same class names loads on its own.
    jobject newLoader(const std::string& directory);
    // A class (global reference) through `loader`, or through the
    // application class path when `loader` is null; fails the test if absent.
    jclass load(jobject loader, const std::string& dottedName);

    int staticInt(jclass type, const char* field);
    void setStaticString(jclass type, const char* field, const std::u16string* text);  // null: Java null
    void setStaticBool(jclass type, const char* field, bool value);
    // System.setProperty(name, value): how the tests hand the stand-in
    // Android classes their directories and addresses.
    void setProperty(const char* name, const std::string& value);
    jobject staticThread(jclass type, const char* field);  // a java.lang.Thread field, local reference
    // The strings a static "()[Ljava/lang/String;" method answers, as UTF-16.
    std::vector<std::u16string> strings(jclass type, const char* method);
    std::u16string chars(jstring text);

private:
    TestJvm();
    JavaVM* vm_ = nullptr;
    JNIEnv* env_ = nullptr;
};

// Directory of the compiled test classes, "<...>/classes/<group>/<variant>".
std::string classDir(const std::string& group, const std::string& variant);

}  // namespace jnitest
