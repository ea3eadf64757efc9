package android.util;

import java.util.ArrayList;
import java.util.List;

// Keeps what was logged so a test can read it back (the real Log does not).
public final class Log {
    public static final List<String> lines = new ArrayList<>();

    private Log() {}

    public static synchronized int i(String tag, String msg) {
        lines.add(tag + ": " + msg);
        return 0;
    }

    public static synchronized int w(String tag, String msg) {
        lines.add(tag + ": " + msg);
        return 0;
    }

    public static synchronized int e(String tag, String msg) {
        lines.add(tag + ": " + msg);
        return 0;
    }

    public static synchronized String[] recorded() {
        return lines.toArray(new String[0]);
    }
}
