package com.kavrel.game2048;

public final class HostNetwork {
    public static int calls;

    private HostNetwork() {}

    public static int isNetworkAvailableJNI() {
        ++calls;
        return 1;
    }
}
