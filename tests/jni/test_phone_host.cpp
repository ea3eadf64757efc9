// The bridge against the phone application's own host classes (android/),
// compiled against the stand-in framework: the class names, method names and
// signatures on both sides agree, and the texts come through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestJvm.h"
#include "platform/jni/JniHostBridge.h"

namespace {

TEST(PhoneHost, TheBridgeFindsAndCallsTheApplicationsHostClasses) {
    jnitest::TestJvm& jvm = jnitest::TestJvm::get();
    jvm.clearOutput();
    jobject loader = jvm.newLoader(jnitest::classDir("android", "app"));
    platform::JniHostBridge bridge(jvm.vm(), loader);

    // the stand-in Build says "StubMaker", "Phone é 📱", "14", 34
    EXPECT_EQ(bridge.deviceModel(), "StubMaker Phone \xC3\xA9 \xF0\x9F\x93\xB1");
    EXPECT_EQ(bridge.systemVersion(), "Android 14 (API 34)");
    // before SDL's activity exists there is no context to ask
    EXPECT_FALSE(bridge.isNetworkAvailable());

    bridge.logEvent("ClickShare");
    bridge.logEvent(
        "\xC3\x9C"
        "ber");
    jclass log = jvm.load(loader, "android.util.Log");
    std::vector<std::u16string> lines = jvm.strings(log, "recorded");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0] == u"Kavrel2048.Analytics: ClickShare");
    EXPECT_TRUE(lines[1] == u"Kavrel2048.Analytics: Über");

    EXPECT_FALSE(jvm.env()->ExceptionCheck());
    std::string out = jvm.output();
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

}  // namespace
