package android.app;

import android.content.Context;
import android.content.pm.PackageManager;
import android.content.res.AssetManager;
import android.os.Bundle;
import java.io.File;

public class Activity extends Context {
    protected void onCreate(Bundle savedInstanceState) {}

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
}
