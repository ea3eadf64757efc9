package com.kavrel.game2048.plugins;

// An SDK that declares its callbacks but fails every request.
public final class SocialPlugin {
    private SocialPlugin() {}

    static native void nativeOnLogin(boolean isLogin, String message);

    static native void nativeOnPermission(boolean isLogin, String message);

    static native void nativeOnAPI(String tag, String reply);

    static native void nativeOnShared(int outcome, String message);

    static native void nativeOnGetUserInfo(String userId, String name);

    public static void init() {}

    public static void login(String[] permissions) {
        throw new IllegalStateException("no SDK");
    }

    public static boolean isLoggedIn() {
        throw new IllegalStateException("no SDK");
    }

    public static String getUserID() {
        throw new IllegalStateException("no SDK");
    }

    public static void api(String path, int method, String[] params, String tag) {
        throw new IllegalStateException("no SDK");
    }

    public static void requestPublishPermissions(String[] permissions) {
        throw new IllegalStateException("no SDK");
    }

    public static void share(int type, String title, String link, String text, String imagePath) {
        throw new IllegalStateException("no SDK");
    }
}
