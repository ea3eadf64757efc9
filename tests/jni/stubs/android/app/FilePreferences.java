package android.app;

import android.content.SharedPreferences;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.util.Properties;

// Preferences kept in a properties file, so that a test can read what was
// stored and a later "start" (a new class loader) finds it again.
final class FilePreferences implements SharedPreferences {
    private final File file;

    FilePreferences(File file) {
        this.file = file;
    }

    private synchronized Properties read() {
        Properties values = new Properties();
        if (!file.exists()) return values;
        try (InputStream in = new FileInputStream(file)) {
            values.load(in);
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
        return values;
    }

    @Override
    public String getString(String key, String defValue) {
        return read().getProperty(key, defValue);
    }

    @Override
    public Editor edit() {
        Properties values = read();
        return new Editor() {
            @Override
            public Editor putString(String key, String value) {
                if (value == null) values.remove(key);
                else values.setProperty(key, value);
                return this;
            }

            @Override
            public Editor remove(String key) {
                values.remove(key);
                return this;
            }

            @Override
            public boolean commit() {
                synchronized (FilePreferences.this) {
                    File parent = file.getParentFile();
                    if (!parent.isDirectory() && !parent.mkdirs()) return false;
                    try (OutputStream out = new FileOutputStream(file)) {
                        values.store(out, null);
                        return true;
                    } catch (IOException e) {
                        return false;
                    }
                }
            }
        };
    }
}
