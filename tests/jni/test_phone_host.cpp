// The bridge against the phone application's own host classes (android/),
// compiled against the stand-in framework: the class names, method names and
// signatures on both sides agree, and the texts come through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

namespace fs = std::filesystem;

// The phone's asset extraction run in the VM over a stand-in APK directory.
class AssetExtraction : public ::testing::Test {
protected:
    void SetUp() override {
        jvm.clearOutput();
        root = fs::temp_directory_path() / ("kavrel-assets-" + std::to_string(::getpid()));
        fs::remove_all(root);
        write(root / "apk/Resources/layouts/MainScene.layout", "{\"layout\": 1}");
        write(root / "apk/Resources/fonts/UTM AVO.TTF", std::string("\0\1\2font", 7));
        write(root / "apk/Resources/deep/er/t\xC3\xA4xt.txt", "d");
        write(root / "apk/Resources/icon.png", "png");
        fs::create_directories(root / "files");
        jvm.setProperty("stub.assetsDir", (root / "apk").string());
        jvm.setProperty("stub.filesDir", (root / "files").string());
        jvm.setProperty("stub.lastUpdateTime", "100");

        loader = jvm.newLoader(jnitest::classDir("android", "app"));
        JNIEnv* env = jvm.env();
        jclass activityClass = jvm.load(loader, "com.kavrel.game2048.AppActivity");
        jmethodID init = env->GetMethodID(activityClass, "<init>", "()V");
        ASSERT_NE(init, nullptr);
        activity = env->NewGlobalRef(env->NewObject(activityClass, init));
        ASSERT_FALSE(env->ExceptionCheck());
        extractor = jvm.load(loader, "com.kavrel.game2048.AssetExtractor");
        extract = env->GetStaticMethodID(extractor, "extractIfStale",
                                         "(Landroid/content/Context;Ljava/lang/String;)Z");
        ASSERT_NE(extract, nullptr);
    }
    void TearDown() override {
        EXPECT_FALSE(jvm.env()->ExceptionCheck());
        std::string out = jvm.output();
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        fs::remove_all(root);
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::map<std::string, std::string> tree(const fs::path& dir) {
        std::map<std::string, std::string> files;
        if (!fs::exists(dir)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), dir).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    bool runExtraction() {
        JNIEnv* env = jvm.env();
        jstring dir = env->NewStringUTF("Resources");
        jboolean ok = env->CallStaticBooleanMethod(extractor, extract, activity, dir);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            ADD_FAILURE() << "extractIfStale threw";
        }
        env->DeleteLocalRef(dir);
        return ok == JNI_TRUE;
    }
    std::map<std::string, std::string> expectedTree() {
        auto files = tree(root / "apk/Resources");
        files[".extracted"] = stamp;
        return files;
    }

    jnitest::TestJvm& jvm = jnitest::TestJvm::get();
    fs::path root;
    jobject loader = nullptr;
    jobject activity = nullptr;
    jclass extractor = nullptr;
    jmethodID extract = nullptr;
    std::string stamp = "100";
};

TEST_F(AssetExtraction, CopiesOncePerInstallAndReplacesTheWholeTreeAfterAnUpdate) {
    const fs::path extracted = root / "files/Resources";
    ASSERT_TRUE(runExtraction());
    EXPECT_EQ(tree(extracted), expectedTree());
    EXPECT_FALSE(fs::exists(root / "files/Resources.new"));

    // Same install: what is there is used as it is, not copied again.
    write(extracted / "icon.png", "changed on the phone");
    ASSERT_TRUE(runExtraction());
    EXPECT_EQ(tree(extracted)["icon.png"], "changed on the phone");

    // An update with a directory less (an APK holds no empty directories):
    // the old tree goes entirely.
    fs::remove_all(root / "apk/Resources/deep");
    jvm.setProperty("stub.lastUpdateTime", "200");
    stamp = "200";
    ASSERT_TRUE(runExtraction());
    EXPECT_EQ(tree(extracted), expectedTree());
}

TEST_F(AssetExtraction, AHalfCopyIsNeverUsed) {
    const fs::path extracted = root / "files/Resources";
    ASSERT_TRUE(runExtraction());
    const auto good = tree(extracted);

    // A copy killed half-way left its staging directory behind.
    write(root / "files/Resources.new/leftover.txt", "from a killed copy");
    // The update's copy fails on a file that cannot be read.
    fs::create_symlink(root / "nowhere", root / "apk/Resources/broken.png");
    jvm.setProperty("stub.lastUpdateTime", "300");
    EXPECT_FALSE(runExtraction());
    EXPECT_EQ(tree(extracted), good) << "the last good copy stays";
    EXPECT_FALSE(fs::exists(root / "files/Resources.new"));

    // Once the update's assets read, the next start extracts them, without the leftover.
    fs::remove(root / "apk/Resources/broken.png");
    write(root / "files/Resources.new/leftover.txt", "from a killed copy");
    stamp = "300";
    ASSERT_TRUE(runExtraction());
    EXPECT_EQ(tree(extracted), expectedTree());
}

}  // namespace
