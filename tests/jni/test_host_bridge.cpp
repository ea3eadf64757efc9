// The JNI host bridge against a real VM: what Java receives and what the
// game gets back, for a host that works, for hosts that are missing, wrong,
// throwing or answering null, and from a thread the VM has not seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestJvm.h"
#include "platform/jni/JniHostBridge.h"

using jnitest::TestJvm;
using platform::JniHostBridge;

namespace {

const std::string kNotAvailable = "Not Available!";

class HostBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        jvm.clearOutput();
        loader = jvm.newLoader(jnitest::classDir("host", "recording"));
        activity = jvm.load(loader, "com.kavrel.game2048.AppActivity");
        utils = jvm.load(loader, "com.kavrel.game2048.HostUtils");
        network = jvm.load(loader, "com.kavrel.game2048.HostNetwork");
    }
    void TearDown() override {
        EXPECT_FALSE(env->ExceptionCheck()) << "an exception was left pending";
        // -Xcheck:jni reports leaked local references, unchecked exceptions
        // and wrong types as warnings.
        std::string out = jvm.output();
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    }

    TestJvm& jvm = TestJvm::get();
    JNIEnv* env = jvm.env();
    jobject loader = nullptr;
    jclass activity = nullptr;
    jclass utils = nullptr;
    jclass network = nullptr;
};

TEST_F(HostBridgeTest, EventNamesReachJavaAsTheTextsTheyWere) {
    struct Case {
        std::string sent;
        std::u16string received;
    };
    const std::vector<Case> cases = {
        {"FirstOpen", u"FirstOpen"},
        {"", u""},
        {"Über Ереван 東京", u"Über Ереван 東京"},
        // supplementary characters: a surrogate pair in Java, not two
        // three-byte halves as modified UTF-8 would have them
        {"Reached2048 \xF0\x9F\x8E\x89", u"Reached2048 \U0001F389"},
        {std::string("nul\0inside", 10), std::u16string(u"nul\0inside", 10)},
        {"bad\xFFname", u"bad\uFFFDname"},
        {"cut\xE2\x82", u"cut\uFFFD"},
        {"cut\xE2\x82x", u"cut\uFFFDx"},
        // an encoded surrogate (CESU-8 / modified UTF-8 form) is not UTF-8
        {"\xED\xA0\xBD\xED\xBE\x89", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF overlong", u"\uFFFD\uFFFD overlong"},
        {"\xF4\x90\x80\x80 past U+10FFFF", u"\uFFFD\uFFFD\uFFFD\uFFFD past U+10FFFF"},
        {"\xF0\x9F\x8E", u"\uFFFD"},
    };
    JniHostBridge bridge(jvm.vm(), loader);
    for (const Case& c : cases) bridge.logEvent(c.sent);

    std::vector<std::u16string> received = jvm.strings(activity, "recordedEvents");
    ASSERT_EQ(received.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(received[i] == cases[i].received) << "case " << i;
}

TEST_F(HostBridgeTest, DeviceTextsComeBackAsUtf8) {
    struct Case {
        std::u16string java;
        std::string native;
    };
    const std::vector<Case> cases = {
        {u"Pixel 8 Pro", "Pixel 8 Pro"},
        {u"", ""},
        {u"Galaxy — 東京 \U0001F4F1", "Galaxy \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\xB1"},
        {std::u16string(u"nul\0inside", 10), std::string("nul\0inside", 10)},
        // unpaired surrogates cannot be UTF-8
        {u"lone \xD83D high", "lone \xEF\xBF\xBD high"},
        {u"lone \xDE09 low", "lone \xEF\xBF\xBD low"},
        {u"swapped \xDE09\xD83D", "swapped \xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"end \xD83D", "end \xEF\xBF\xBD"},
    };
    JniHostBridge bridge(jvm.vm(), loader);
    for (const Case& c : cases) {
        jvm.setStaticString(utils, "device", &c.java);
        jvm.setStaticString(utils, "version", &c.java);
        EXPECT_EQ(bridge.deviceModel(), c.native);
        EXPECT_EQ(bridge.systemVersion(), c.native);
    }
    std::u16string model = u"Model", os = u"Android 14";
    jvm.setStaticString(utils, "device", &model);
    jvm.setStaticString(utils, "version", &os);
    EXPECT_EQ(bridge.deviceModel(), "Model");
    EXPECT_EQ(bridge.systemVersion(), "Android 14");
}

TEST_F(HostBridgeTest, NetworkStateAndVersion) {
    JniHostBridge bridge(jvm.vm(), loader, {}, "3.2.1");
    jvm.setStaticBool(network, "online", true);
    EXPECT_TRUE(bridge.isNetworkAvailable());
    jvm.setStaticBool(network, "online", false);
    EXPECT_FALSE(bridge.isNetworkAvailable());
    EXPECT_EQ(jvm.staticInt(network, "asked"), 2);
    EXPECT_EQ(bridge.appVersion(), "3.2.1");
}

TEST_F(HostBridgeTest, WithoutALoaderTheClassPathIsSearched) {
    JniHostBridge bridge(jvm.vm(), nullptr);
    bridge.logEvent("OpenMenu");
    jclass onPath = jvm.load(nullptr, "com.kavrel.game2048.AppActivity");
    std::vector<std::u16string> received = jvm.strings(onPath, "recordedEvents");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0] == u"OpenMenu");
    // the loader's copy of the class is another class and heard nothing
    EXPECT_TRUE(jvm.strings(activity, "recordedEvents").empty());
    EXPECT_EQ(bridge.deviceModel(), "Test Device");
}

TEST_F(HostBridgeTest, ClassNamesAreTheBridgesToChoose) {
    platform::HostClassNames names;
    names.activity = "com/kavrel/game2048/NoSuchActivity";
    JniHostBridge bridge(jvm.vm(), loader, names);
    bridge.logEvent("Dropped");
    EXPECT_TRUE(jvm.strings(activity, "recordedEvents").empty());
    EXPECT_EQ(bridge.deviceModel(), "Test Device");
}

// Every host that cannot answer makes the bridge answer its fallbacks, and
// leaves the VM as it found it. The call counts tell methods that ran and
// failed from methods that were never found (-1: the variant counts nothing).
TEST_F(HostBridgeTest, BrokenHostsAnswerTheFallbacks) {
    struct Case {
        const char* variant;
        int activityCalls;
        int utilsCalls;
        int networkCalls;
    };
    const std::vector<Case> cases = {
        {"missing_methods", -1, -1, -1}, {"wrong_signatures", 0, 0, 0}, {"throwing", 2, 4, 2},
        {"throwing_init", -1, -1, -1},   {"null_returns", 2, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        jobject variantLoader = jvm.newLoader(jnitest::classDir("host", c.variant));
        JniHostBridge bridge(jvm.vm(), variantLoader);
        // twice: a class whose initialiser failed fails differently the second time
        for (int round = 0; round < 2; ++round) {
            bridge.logEvent("GameOver");
            EXPECT_FALSE(env->ExceptionCheck());
            EXPECT_EQ(bridge.deviceModel(), kNotAvailable);
            EXPECT_FALSE(env->ExceptionCheck());
            EXPECT_EQ(bridge.systemVersion(), kNotAvailable);
            EXPECT_FALSE(env->ExceptionCheck());
            EXPECT_FALSE(bridge.isNetworkAvailable());
            EXPECT_FALSE(env->ExceptionCheck());
        }
        const std::pair<const char*, int> counts[] = {{"com.kavrel.game2048.AppActivity", c.activityCalls},
                                                      {"com.kavrel.game2048.HostUtils", c.utilsCalls},
                                                      {"com.kavrel.game2048.HostNetwork", c.networkCalls}};
        for (const auto& [name, calls] : counts) {
            if (calls >= 0) {
                EXPECT_EQ(jvm.staticInt(jvm.load(variantLoader, name), "calls"), calls) << name;
            }
        }
    }
    // a broken host leaves a working one working
    JniHostBridge working(jvm.vm(), loader);
    working.logEvent("after");
    EXPECT_EQ(jvm.strings(activity, "recordedEvents").size(), 1u);
}

TEST_F(HostBridgeTest, ClassesAreLookedUpAtEveryCall) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kavrel-jni-late-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    jobject lateLoader = jvm.newLoader(dir.string());
    JniHostBridge bridge(jvm.vm(), lateLoader);
    EXPECT_EQ(bridge.deviceModel(), kNotAvailable);
    bridge.logEvent("before the host is there");

    fs::copy(jnitest::classDir("host", "recording"), dir, fs::copy_options::recursive);
    EXPECT_EQ(bridge.deviceModel(), "Test Device");
    bridge.logEvent("after");
    std::vector<std::u16string> received =
        jvm.strings(jvm.load(lateLoader, "com.kavrel.game2048.AppActivity"), "recordedEvents");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0] == u"after");
    fs::remove_all(dir);
}

TEST_F(HostBridgeTest, AThreadTheVmHasNotSeenIsAttachedAndDetachedAgain) {
    JniHostBridge bridge(jvm.vm(), loader);
    jint before = -1;
    std::string device;
    std::thread worker([&] {
        JNIEnv* none = nullptr;
        before = jvm.vm()->GetEnv(reinterpret_cast<void**>(&none), JNI_VERSION_1_6);
        bridge.logEvent("from a worker");
        device = bridge.deviceModel();
    });
    worker.join();
    EXPECT_EQ(before, JNI_EDETACHED);
    EXPECT_EQ(device, "Test Device");
    std::vector<std::u16string> received = jvm.strings(activity, "recordedEvents");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0] == u"from a worker");

    // The Java thread object of an attached native thread stays alive until
    // the thread is detached.
    jobject thread = jvm.staticThread(activity, "lastThread");
    ASSERT_NE(thread, nullptr);
    jclass threadClass = env->GetObjectClass(thread);
    jmethodID isAlive = env->GetMethodID(threadClass, "isAlive", "()Z");
    EXPECT_FALSE(env->CallBooleanMethod(thread, isAlive));
    env->DeleteLocalRef(threadClass);
    env->DeleteLocalRef(thread);
}

TEST_F(HostBridgeTest, ManyCallsLeaveNoLocalReferencesBehind) {
    JniHostBridge bridge(jvm.vm(), loader);
    jobject brokenLoader = jvm.newLoader(jnitest::classDir("host", "throwing"));
    JniHostBridge broken(jvm.vm(), brokenLoader);
    for (int i = 0; i < 2000; ++i) {
        bridge.logEvent("x");
        bridge.deviceModel();
        bridge.isNetworkAvailable();
        broken.logEvent("x");
        broken.systemVersion();
    }
    // The checked VM warns once a frame holds more local references than it
    // was given; a leak of one per call is far past that by now.
    EXPECT_EQ(env->EnsureLocalCapacity(16), 0);
    EXPECT_EQ(jvm.strings(activity, "recordedEvents").size(), 2000u);
}

}  // namespace
