package com.kavrel.game2048;

import android.content.Context;
import android.net.ConnectivityManager;
import android.net.Network;
import android.net.NetworkCapabilities;
import org.libsdl.app.SDLActivity;

/** The phone's network state for the game, called from native code. */
public final class HostNetwork {
    private HostNetwork() {}

    /** True when the active network reaches the internet (checked by the system, not only connected). */
    public static boolean isNetworkAvailableJNI() {
        Context context = SDLActivity.getContext();
        if (context == null) return false;
        ConnectivityManager connectivity =
                (ConnectivityManager) context.getSystemService(Context.CONNECTIVITY_SERVICE);
        if (connectivity == null) return false;
        Network network = connectivity.getActiveNetwork();
        if (network == null) return false;
        NetworkCapabilities capabilities = connectivity.getNetworkCapabilities(network);
        return capabilities != null
                && capabilities.hasCapability(NetworkCapabilities.NET_CAPABILITY_INTERNET)
                && capabilities.hasCapability(NetworkCapabilities.NET_CAPABILITY_VALIDATED);
    }
}
