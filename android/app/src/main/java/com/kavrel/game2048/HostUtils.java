package com.kavrel.game2048;

import android.os.Build;
import java.util.Locale;

/** Device texts for the game's feedback record, called from native code. */
public final class HostUtils {
    private HostUtils() {}

    /** "Maker Model", or just the model when it already names its maker; "" when unknown. */
    public static String getCurrentDeviceJNI() {
        String maker = Build.MANUFACTURER == null ? "" : Build.MANUFACTURER.trim();
        String model = Build.MODEL == null ? "" : Build.MODEL.trim();
        if (model.isEmpty()) return maker;
        if (maker.isEmpty() || model.toLowerCase(Locale.ROOT).startsWith(maker.toLowerCase(Locale.ROOT))) {
            return model;
        }
        return maker + " " + model;
    }

    /** "Android 14 (API 34)". */
    public static String getCurrentDeviceVersionJNI() {
        return "Android " + Build.VERSION.RELEASE + " (API " + Build.VERSION.SDK_INT + ")";
    }
}
