package com.kavrel.game2048;

// Host network stand-in: online as the test says, counting the questions.
public final class HostNetwork {
    public static boolean online = true;
    public static int asked;

    private HostNetwork() {}

    public static boolean isNetworkAvailableJNI() {
        ++asked;
        return online;
    }
}
