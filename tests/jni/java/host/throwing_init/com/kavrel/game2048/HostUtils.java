package com.kavrel.game2048;

// The class cannot even be initialised.
public final class HostUtils {
    static final int broken = Integer.parseInt("not a number");

    private HostUtils() {}

    public static void LogEvent(String name) {}

    public static String getCurrentDeviceJNI() {
        return "unreachable";
    }

    public static String getCurrentDeviceVersionJNI() {
        return "unreachable";
    }

    public static boolean isNetworkAvailableJNI() {
        return true;
    }
}
