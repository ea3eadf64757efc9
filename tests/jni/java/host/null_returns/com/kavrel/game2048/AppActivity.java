package com.kavrel.game2048;

public final class AppActivity {
    public static int calls;

    private AppActivity() {}

    public static void LogEvent(String name) {
        ++calls;
    }
}
