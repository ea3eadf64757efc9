package com.kavrel.game2048;

// Gradle generates this class from android/app/build.gradle; here a test
// names the server it started (read once, when the class is loaded).
public final class BuildConfig {
    public static final String SERVER_URL = System.getProperty("stub.serverUrl", "http://127.0.0.1:8765");
    public static final String APP_ID = "123456789012345";

    private BuildConfig() {}
}
