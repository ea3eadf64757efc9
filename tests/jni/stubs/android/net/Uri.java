package android.net;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

// Only what the plugins use: the text itself and the decoded query values
// (with '+' read as a blank, as the framework's getQueryParameter does).
public final class Uri {
    private final String text;

    private Uri(String text) {
        this.text = text;
    }

    public static Uri parse(String text) {
        return new Uri(text);
    }

    public String getScheme() {
        int colon = text.indexOf(':');
        return colon > 0 ? text.substring(0, colon) : null;
    }

    public List<String> getQueryParameters(String key) {
        List<String> values = new ArrayList<>();
        int query = text.indexOf('?');
        if (query < 0) return values;
        int end = text.indexOf('#', query);
        String rest = text.substring(query + 1, end < 0 ? text.length() : end);
        for (String pair : rest.split("&", -1)) {
            int eq = pair.indexOf('=');
            String name = decode(eq < 0 ? pair : pair.substring(0, eq));
            if (name.equals(key)) values.add(eq < 0 ? "" : decode(pair.substring(eq + 1)));
        }
        return values;
    }

    public String getQueryParameter(String key) {
        List<String> values = getQueryParameters(key);
        return values.isEmpty() ? null : values.get(0);
    }

    private static String decode(String part) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        int i = 0;
        while (i < part.length()) {
            int c = part.codePointAt(i);
            if (c == '%' && i + 2 < part.length()) {
                out.write(Integer.parseInt(part.substring(i + 1, i + 3), 16));
                i += 3;
                continue;
            }
            byte[] bytes = (c == '+' ? " " : new String(Character.toChars(c))).getBytes(StandardCharsets.UTF_8);
            out.write(bytes, 0, bytes.length);
            i += Character.charCount(c);
        }
        return new String(out.toByteArray(), StandardCharsets.UTF_8);
    }

    @Override
    public String toString() {
        return text;
    }
}
