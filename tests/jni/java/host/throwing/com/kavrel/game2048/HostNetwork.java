package com.kavrel.game2048;

public final class HostNetwork {
    public static int calls;

    private HostNetwork() {}

    public static boolean isNetworkAvailableJNI() {
        ++calls;
        throw new NullPointerException("no connectivity service");
    }
}
