package com.kavrel.game2048;

// Host utility stand-in: answers whatever the test put in its fields.
public final class HostUtils {
    public static String device = "Test Device";
    public static String version = "Test OS 1.0";

    private HostUtils() {}

    public static String getCurrentDeviceJNI() {
        return device;
    }

    public static String getCurrentDeviceVersionJNI() {
        return version;
    }
}
