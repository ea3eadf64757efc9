package com.kavrel.game2048;

import java.util.ArrayList;
import java.util.List;

// Host activity stand-in: remembers every event and the thread it came on.
public final class AppActivity {
    private static final List<String> events = new ArrayList<>();
    public static Thread lastThread;

    private AppActivity() {}

    public static synchronized void LogEvent(String name) {
        events.add(name);
        lastThread = Thread.currentThread();
    }

    public static synchronized String[] recordedEvents() {
        return events.toArray(new String[0]);
    }
}
