package android.content.res;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.Arrays;

// The APK's assets are the directory named by the system property
// "stub.assetsDir". As on a phone, list() answers nothing for a file.
public class AssetManager {
    private static File root() {
        return new File(System.getProperty("stub.assetsDir", "/nonexistent"));
    }

    public String[] list(String path) throws IOException {
        String[] names = new File(root(), path).list();
        if (names == null) return new String[0];
        Arrays.sort(names);
        return names;
    }

    public InputStream open(String fileName) throws IOException {
        return new FileInputStream(new File(root(), fileName));
    }
}
