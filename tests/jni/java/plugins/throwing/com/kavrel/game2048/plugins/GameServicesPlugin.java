package com.kavrel.game2048.plugins;

public final class GameServicesPlugin {
    private GameServicesPlugin() {}

    static native void nativeOnConnectionStatusChanged(int status);

    static native void nativeOnScoreSubmitted(String leaderboard, long score, boolean allTime, boolean weekly,
            boolean daily);

    static native void nativeOnScriptingNotification(int code, String text);

    public static void init() {}

    public static boolean isSignedIn() {
        throw new IllegalStateException("no SDK");
    }

    public static void beginUserInitiatedSignIn() {
        throw new IllegalStateException("no SDK");
    }

    public static void submitScore(String leaderboard, long score) {
        throw new IllegalStateException("no SDK");
    }

    public static void showLeaderboard(String leaderboard) {
        throw new IllegalStateException("no SDK");
    }
}
