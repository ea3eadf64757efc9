package com.kavrel.test;

// A plugin's callback side: Java calls the game back, here from a thread of
// its own as SDKs do.
public final class Callbacks {
    private Callbacks() {}

    static native void nativeDeliver(String tag, String text, long number);

    public static void fireOnNewThread(String tag, String text, long number) throws InterruptedException {
        Thread thread = new Thread(() -> nativeDeliver(tag, text, number), "sdk-callback");
        thread.start();
        thread.join();
    }
}
