package com.kavrel.game2048;

public final class HostUtils {
    public static int calls;

    private HostUtils() {}

    public static String getCurrentDeviceJNI() {
        ++calls;
        return null;
    }

    public static String getCurrentDeviceVersionJNI() {
        ++calls;
        return null;
    }
}
