package com.kavrel.game2048;

public final class HostUtils {
    public static int calls;

    private HostUtils() {}

    public static String getCurrentDeviceJNI() {
        ++calls;
        throw new SecurityException("no permission");
    }

    public static String getCurrentDeviceVersionJNI() {
        ++calls;
        throw new OutOfMemoryError("pretend");
    }
}
