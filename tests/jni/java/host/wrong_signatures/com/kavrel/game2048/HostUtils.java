package com.kavrel.game2048;

public final class HostUtils {
    public static int calls;

    private HostUtils() {}

    public static Object getCurrentDeviceJNI() {
        ++calls;
        return "wrong return type";
    }

    // Right name and signature but not static.
    public String getCurrentDeviceVersionJNI() {
        ++calls;
        return "instance method";
    }
}
