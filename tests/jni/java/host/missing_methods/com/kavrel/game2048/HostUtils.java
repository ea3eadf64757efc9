package com.kavrel.game2048;

public final class HostUtils {
    private HostUtils() {}

    public static String getCurrentDevice() {
        return "must not be called";
    }
}
