package com.kavrel.game2048;

import android.content.Context;
import android.content.pm.PackageInfo;
import android.content.pm.PackageManager;
import android.content.res.AssetManager;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;

/**
 * Copies one asset directory of the APK to the app's files directory, where
 * the native game reads it as plain files. It runs again only after the app
 * was installed or updated; a copy broken off half-way is never used.
 */
final class AssetExtractor {
    private static final String STAMP = ".extracted";

    private AssetExtractor() {}

    static boolean extractIfStale(Context context, String assetDir) {
        File target = new File(context.getFilesDir(), assetDir);
        String wanted = installStamp(context);
        if (wanted.equals(readStamp(new File(target, STAMP)))) return true;
        File staging = new File(context.getFilesDir(), assetDir + ".new");
        try {
            deleteTree(staging);
            copyTree(context.getAssets(), assetDir, staging);
            try (OutputStream out = new FileOutputStream(new File(staging, STAMP))) {
                out.write(wanted.getBytes(StandardCharsets.UTF_8));
            }
            deleteTree(target);
            return staging.renameTo(target);
        } catch (IOException e) {
            deleteTree(staging);
            return false;
        }
    }

    private static String installStamp(Context context) {
        try {
            PackageInfo info = context.getPackageManager().getPackageInfo(context.getPackageName(), 0);
            return Long.toString(info.lastUpdateTime);
        } catch (PackageManager.NameNotFoundException e) {
            return "unknown";  // never equal to a stamp written earlier: extract
        }
    }

    private static String readStamp(File stamp) {
        // java.nio.file is not there before API 26
        try (InputStream in = new FileInputStream(stamp)) {
            ByteArrayOutputStream text = new ByteArrayOutputStream();
            copy(in, text);
            return new String(text.toByteArray(), StandardCharsets.UTF_8);
        } catch (IOException e) {
            return "";
        }
    }

    // Asset directories list their entries; files list nothing.
    private static void copyTree(AssetManager assets, String path, File to) throws IOException {
        String[] names = assets.list(path);
        if (names == null || names.length == 0) {
            copyFile(assets, path, to);
            return;
        }
        if (!to.isDirectory() && !to.mkdirs()) throw new IOException("cannot create " + to);
        for (String name : names) copyTree(assets, path + "/" + name, new File(to, name));
    }

    private static void copyFile(AssetManager assets, String path, File to) throws IOException {
        try (InputStream in = assets.open(path);
                OutputStream out = new FileOutputStream(to)) {
            copy(in, out);
        }
    }

    private static void copy(InputStream in, OutputStream out) throws IOException {
        byte[] buffer = new byte[64 * 1024];
        int n;
        while ((n = in.read(buffer)) > 0) out.write(buffer, 0, n);
    }

    private static void deleteTree(File file) {
        File[] children = file.listFiles();
        if (children != null) {
            for (File child : children) deleteTree(child);
        }
        file.delete();  // what cannot go makes the rename fail, which is reported
    }
}
