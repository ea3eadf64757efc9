package com.kavrel.game2048.plugins;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// A social network SDK stand-in: records each request and answers it from a
// thread of its own, as SDKs do (joined before returning, so a test knows the
// answer has been handed over).
public final class SocialPlugin {
    private static final List<String> calls = new ArrayList<>();
    public static boolean loggedIn;
    public static String userId = "10001";

    private SocialPlugin() {}

    static native void nativeOnLogin(boolean isLogin, String message);

    static native void nativeOnPermission(boolean isLogin, String message);

    static native void nativeOnAPI(String tag, String reply);

    static native void nativeOnShared(int outcome, String message);

    static native void nativeOnGetUserInfo(String userId, String name);

    private static synchronized void record(String call) {
        calls.add(call);
    }

    public static synchronized String[] recordedCalls() {
        return calls.toArray(new String[0]);
    }

    private static void answer(Runnable callback) {
        Thread sdk = new Thread(callback, "social-sdk");
        sdk.start();
        try {
            sdk.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    public static void init() {
        record("init");
    }

    public static void login(String[] permissions) {
        record("login " + Arrays.toString(permissions));
        loggedIn = true;
        answer(() -> {
            nativeOnGetUserInfo(userId, "Zoë 🦊");
            nativeOnLogin(true, "logged in");
        });
    }

    public static boolean isLoggedIn() {
        return loggedIn;
    }

    public static String getUserID() {
        return loggedIn ? userId : null;
    }

    public static void logout() {
        record("logout");
        loggedIn = false;
    }

    public static void api(String path, int method, String[] params, String tag) {
        record("api " + path + " " + method + " " + Arrays.toString(params) + " " + tag);
        answer(() -> nativeOnAPI(tag, "{\"data\":[{\"score\":2048,\"user\":{\"name\":\"Zoë\"}}]}"));
    }

    public static void requestPublishPermissions(String[] permissions) {
        record("publish " + Arrays.toString(permissions));
        answer(() -> nativeOnPermission(false, "declined"));
    }

    public static void share(int type, String title, String link, String text, String imagePath) {
        record("share " + type + " " + title + " " + link + " " + text + " " + imagePath);
        // a picture is shared, anything else the player cancels
        answer(() -> {
            if (type == 2) {
                nativeOnShared(0, "posted");
            } else {
                nativeOnShared(2, "");
            }
        });
    }

    public static void cancelLogin() {
        record("cancelLogin");
    }
}
