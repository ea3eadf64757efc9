// Java calling the game back: native methods bound with RegisterNatives,
// called on a Java thread of the plugin's own, arriving on the main thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TestJvm.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"
#include "platform/jni/JniCallbacks.h"
#include "platform/jni/JniStrings.h"

namespace {

// One call from Java, recorded on both sides of the thread switch. The call itself fills calledOn
// and the values; deliveredOn is set only when the posted closure runs, so comparing both ids with
// the test's own thread shows where each half ran.
struct Delivery {
    std::thread::id calledOn;
    std::thread::id deliveredOn;
    std::string tag;
    std::string text;
    long long number = 0;
};
// Has no lock: the posted closures append to it while the scheduler's update runs, on the same
// thread the tests read it from.
std::vector<Delivery> deliveries;
std::vector<Delivery> posted;

void JNICALL nativeDeliver(JNIEnv* env, jclass, jstring tag, jstring text, jlong number) {
    // Java's strings are read on Java's thread; only plain values cross over.
    Delivery d;
    d.calledOn = std::this_thread::get_id();
    d.tag = platform::fromJavaString(env, tag);
    d.text = platform::fromJavaString(env, text);
    d.number = number;
    // The closure holds its own copy of d, since the local is gone by the time a frame runs it;
    // mutable lets it write deliveredOn into that copy.
    platform::postToMainThread([d]() mutable {
        d.deliveredOn = std::this_thread::get_id();
        deliveries.push_back(d);
    });
}

class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        jvm.clearOutput();
        // The vector is global to the file and would otherwise carry one test's deliveries into
        // the next.
        deliveries.clear();
        loader = jvm.newLoader(jnitest::classDir("callbacks", "basic"));
        finder = std::make_unique<platform::JniClassFinder>(jvm.vm(), loader);
    }
    void TearDown() override {
        EXPECT_FALSE(jvm.env()->ExceptionCheck());
        std::string out = jvm.output();
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }

    jnitest::TestJvm& jvm = jnitest::TestJvm::get();
    jobject loader = nullptr;
    // Built in SetUp because it needs the loader, which does not exist when the members are
    // initialised.
    std::unique_ptr<platform::JniClassFinder> finder;
};

TEST_F(CallbackTest, CallsOnAJavaThreadArriveOnTheMainThreadAtTheNextFrame) {
    JNIEnv* env = jvm.env();
    // The cast to void* hides the function's type from the compiler, so this signature and
    // nativeDeliver's parameters must be changed together.
    std::vector<JNINativeMethod> methods = {{const_cast<char*>("nativeDeliver"),
                                             const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;J)V"),
                                             reinterpret_cast<void*>(&nativeDeliver)}};
    ASSERT_TRUE(platform::registerNatives(env, *finder, "com/kavrel/test/Callbacks", methods));

    // Loaded through the same loader the finder was given: another loader's copy would be a
    // different class, without the binding. JNI names take slashes, this one dots.
    jclass callbacks = jvm.load(loader, "com.kavrel.test.Callbacks");
    jmethodID fire =
        env->GetStaticMethodID(callbacks, "fireOnNewThread", "(Ljava/lang/String;Ljava/lang/String;J)V");
    ASSERT_NE(fire, nullptr);
    const std::u16string tag = u"leaderboard", text = u"Über \U0001F3C6";
    // NewString counts UTF-16 units, as size() does here: the text has 7, five for "Über " and a
    // surrogate pair for the trophy.
    jstring jtag = env->NewString(reinterpret_cast<const jchar*>(tag.data()), static_cast<jsize>(tag.size()));
    jstring jtext =
        env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
    // 1LL << 40 needs more than 32 bits; cut down to an int anywhere on the way it would arrive as
    // 0.
    env->CallStaticVoidMethod(callbacks, fire, jtag, jtext, static_cast<jlong>(1LL << 40));
    ASSERT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(jtag);
    env->DeleteLocalRef(jtext);

    // The Java thread has called back and ended; the game has heard nothing yet.
    EXPECT_TRUE(deliveries.empty());
    engine::Director::getInstance()->getScheduler()->update(1.f / 60.f);
    ASSERT_EQ(deliveries.size(), 1u);
    const Delivery& d = deliveries[0];
    EXPECT_NE(d.calledOn, std::this_thread::get_id());
    EXPECT_EQ(d.deliveredOn, std::this_thread::get_id());
    EXPECT_EQ(d.tag, "leaderboard");
    // The literal is split because b and e are hex digits, which the \x9C escape would otherwise
    // swallow.
    EXPECT_EQ(d.text,
              "\xC3\x9C"
              "ber \xF0\x9F\x8F\x86");
    EXPECT_EQ(d.number, 1LL << 40);
}

TEST_F(CallbackTest, RegisteringWhatJavaDoesNotDeclareFailsQuietly) {
    JNIEnv* env = jvm.env();
    // The function pointer is a real one in each case, so only the class, name or signature can
    // make the binding fail.
    auto method = [](const char* name, const char* signature) {
        return JNINativeMethod{const_cast<char*>(name), const_cast<char*>(signature),
                               reinterpret_cast<void*>(&nativeDeliver)};
    };
    struct Case {
        const char* className;
        JNINativeMethod method;
    };
    const std::vector<Case> cases = {
        {"com/kavrel/test/NoSuchClass", method("nativeDeliver", "(Ljava/lang/String;Ljava/lang/String;J)V")},
        {"com/kavrel/test/Callbacks", method("nativeDeliver", "(Ljava/lang/String;Ljava/lang/String;I)V")},
        {"com/kavrel/test/Callbacks", method("nativeMissing", "()V")},
        // a Java method that is not native cannot be bound
        {"com/kavrel/test/Callbacks", method("fireOnNewThread", "(Ljava/lang/String;Ljava/lang/String;J)V")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(platform::registerNatives(env, *finder, c.className, {c.method})) << c.method.name;
        // Checked for each case, since an exception left pending would upset the JNI calls of the
        // next one.
        EXPECT_FALSE(env->ExceptionCheck());
    }
}

}  // namespace
