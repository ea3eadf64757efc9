package com.kavrel.game2048;

public final class HostNetwork {
    private HostNetwork() {}
}
