package com.kavrel.game2048;

public final class AppActivity {
    private AppActivity() {}

    public static void logEvent(String name) {}  // wrong case: not the host's method
}
