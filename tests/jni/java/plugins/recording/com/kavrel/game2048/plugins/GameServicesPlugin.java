package com.kavrel.game2048.plugins;

import java.util.ArrayList;
import java.util.List;

// A games SDK stand-in, answering from a thread of its own like the social one.
public final class GameServicesPlugin {
    private static final List<String> calls = new ArrayList<>();
    public static boolean signedIn;

    private GameServicesPlugin() {}

    static native void nativeOnConnectionStatusChanged(int status);

    static native void nativeOnScoreSubmitted(String leaderboard, long score, boolean allTime, boolean weekly,
            boolean daily);

    static native void nativeOnScriptingNotification(int code, String text);

    private static synchronized void record(String call) {
        calls.add(call);
    }

    public static synchronized String[] recordedCalls() {
        return calls.toArray(new String[0]);
    }

    private static void answer(Runnable callback) {
        Thread sdk = new Thread(callback, "games-sdk");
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

    public static boolean isSignedIn() {
        return signedIn;
    }

    public static void beginUserInitiatedSignIn() {
        record("signIn");
        signedIn = true;
        answer(() -> {
            nativeOnConnectionStatusChanged(1);
            nativeOnScriptingNotification(7, "signed in ✓");
        });
    }

    public static void submitScore(String leaderboard, long score) {
        record("submit " + leaderboard + " " + score);
        answer(() -> nativeOnScoreSubmitted(leaderboard, score, true, false, true));
    }

    public static void showLeaderboard(String leaderboard) {
        record("show " + leaderboard);
    }
}
