package android.app;

import android.content.Context;
import android.content.Intent;
import android.content.SharedPreferences;
import android.content.pm.PackageManager;
import android.content.res.AssetManager;
import android.net.Uri;
import android.os.Bundle;
import java.io.File;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

// Besides the framework's members: the activities started are handed to the
// test (stubAwaitStarted), which can deliver an intent back to the activity
// the way the system does when a link opens the app (stubNewIntent). The UI
// thread is a thread of its own named "main".
public class Activity extends Context {
    private static final BlockingQueue<String> started = new LinkedBlockingQueue<>();
    private static final ExecutorService ui =
            Executors.newSingleThreadExecutor(
                    r -> {
                        Thread t = new Thread(r, "main");
                        t.setDaemon(true);
                        return t;
                    });
    private static volatile Activity current;

    public Activity() {
        current = this;
    }

    protected void onCreate(Bundle savedInstanceState) {}

    protected void onNewIntent(Intent intent) {}

    public Intent getIntent() {
        return null;
    }

    public void setIntent(Intent intent) {}

    public final void runOnUiThread(Runnable action) {
        ui.execute(action);
    }

    @Override
    public Object getSystemService(String name) {
        return null;
    }

    @Override
    public File getFilesDir() {
        return new File(System.getProperty("stub.filesDir", System.getProperty("java.io.tmpdir")));
    }

    @Override
    public AssetManager getAssets() {
        return new AssetManager();
    }

    @Override
    public PackageManager getPackageManager() {
        return new PackageManager();
    }

    @Override
    public String getPackageName() {
        return "com.kavrel.game2048";
    }

    @Override
    public SharedPreferences getSharedPreferences(String name, int mode) {
        if (mode != MODE_PRIVATE) throw new SecurityException("only private preferences in this app");
        return new FilePreferences(new File(getFilesDir().getParentFile(), "shared_prefs/" + name + ".properties"));
    }

    @Override
    public void startActivity(Intent intent) {
        started.add(intent.getAction() + (intent.hasCategory(Intent.CATEGORY_BROWSABLE) ? " browsable " : " ")
                + intent.getData());
    }

    // The next activity started ("ACTION [browsable ]URI"), or null after `millis`.
    public static String stubAwaitStarted(long millis) throws InterruptedException {
        return started.poll(millis, TimeUnit.MILLISECONDS);
    }

    // The system opening the app for `uri`: onNewIntent on the UI thread.
    public static void stubNewIntent(String uri) throws Exception {
        Activity activity = current;
        ui.submit(() -> activity.onNewIntent(new Intent(Intent.ACTION_VIEW, Uri.parse(uri)))).get();
    }
}
