package com.kavrel.game2048.plugins;

import android.app.Activity;
import android.content.Context;
import android.content.Intent;
import android.net.Uri;
import android.util.Log;
import com.kavrel.game2048.BuildConfig;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.atomic.AtomicInteger;
import org.json.JSONObject;

/**
 * The game's own server as the plugins talk to it: its addresses (from the
 * build's configuration), plain HTTP requests on the plugins' own threads,
 * and pages opened in the browser.
 */
final class Server {
    static final String TAG = "Kavrel2048.Online";
    // A sign-in first checks, this quickly, that there is a server to sign in at.
    static final int PRECHECK_MS = 2500;
    private static final int CONNECT_MS = 10000;
    private static final int READ_MS = 30000;
    // Replies the game reads are small; a larger one is cut off, not kept whole.
    private static final int MAX_REPLY = 4 * 1024 * 1024;

    private static final AtomicInteger threads = new AtomicInteger();
    /** Every request runs here, never on the UI thread or the game's thread. */
    static final ExecutorService NET =
            Executors.newCachedThreadPool(
                    r -> {
                        Thread t = new Thread(r, "kavrel-net-" + threads.incrementAndGet());
                        t.setDaemon(true);
                        return t;
                    });

    private Server() {}

    static String baseUrl() {
        String url = BuildConfig.SERVER_URL;
        while (url.endsWith("/")) url = url.substring(0, url.length() - 1);
        return url;
    }

    static String appId() {
        return BuildConfig.APP_ID;
    }

    static String graphUrl(String path) {
        return baseUrl() + "/graph" + (path.startsWith("/") ? "" : "/") + path;
    }

    static String gamesUrl() {
        return baseUrl() + "/games/v1";
    }

    /** A reply: status 0 when there was none, with the reason in error. */
    static final class Reply {
        int status;
        String body = "";
        String error = "";

        boolean succeeded() {
            return status >= 200 && status < 300;
        }

        /** For the player's log: why the request did not work. */
        String problem() {
            return status == 0 ? error : "the server answered " + status;
        }
    }

    /** One request, on the calling thread (one of NET's). */
    static Reply send(String method, String url, String token, String contentType, byte[] body, int timeoutMs) {
        Reply reply = new Reply();
        HttpURLConnection connection = null;
        try {
            connection = (HttpURLConnection) new URL(url).openConnection();
            connection.setRequestMethod(method);
            connection.setConnectTimeout(timeoutMs > 0 ? timeoutMs : CONNECT_MS);
            connection.setReadTimeout(timeoutMs > 0 ? timeoutMs : READ_MS);
            connection.setInstanceFollowRedirects(false);
            connection.setUseCaches(false);
            connection.setRequestProperty("Accept", "application/json");
            if (token != null) connection.setRequestProperty("Authorization", "Bearer " + token);
            // A POST always carries a body, if an empty one: some HTTP stacks refuse a POST without.
            if (body == null && method.equals("POST")) {
                body = new byte[0];
                contentType = "application/x-www-form-urlencoded";
            }
            if (body != null) {
                connection.setDoOutput(true);
                connection.setRequestProperty("Content-Type", contentType);
                // Not streamed: a streamed request answered 401 throws instead of giving the reply,
                // and the graph's 401 is what tells the plugin that the token is gone.
                try (OutputStream out = connection.getOutputStream()) {
                    out.write(body);
                }
            }
            reply.status = connection.getResponseCode();
            InputStream in = reply.status >= 400 ? connection.getErrorStream() : connection.getInputStream();
            reply.body = in == null ? "" : readText(in);
        } catch (IOException | RuntimeException e) {
            // A reply already had its status; only a request that got none counts as unanswered.
            if (reply.status == 0) reply.error = e.getClass().getSimpleName() + ": " + e.getMessage();
        } finally {
            if (connection != null) connection.disconnect();
        }
        return reply;
    }

    private static String readText(InputStream in) throws IOException {
        try (InputStream stream = in) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] chunk = new byte[8192];
            int n;
            while ((n = stream.read(chunk)) > 0 && out.size() < MAX_REPLY) out.write(chunk, 0, n);
            return new String(out.toByteArray(), StandardCharsets.UTF_8);
        }
    }

    /** application/x-www-form-urlencoded from key, value, key, value... */
    static String form(String... keysAndValues) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i + 1 < keysAndValues.length; i += 2) {
            if (out.length() > 0) out.append('&');
            out.append(encode(keysAndValues[i])).append('=').append(encode(keysAndValues[i + 1]));
        }
        return out.toString();
    }

    /** Percent-encodes all but RFC 3986's unreserved characters, as UTF-8. */
    static String encode(String text) {
        StringBuilder out = new StringBuilder();
        for (byte b : (text == null ? "" : text).getBytes(StandardCharsets.UTF_8)) {
            int c = b & 0xff;
            boolean plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || c == '-' || c == '.' || c == '_' || c == '~';
            if (plain) out.append((char) c);
            else out.append('%').append(Character.toUpperCase(Character.forDigit(c >> 4, 16)))
                    .append(Character.toUpperCase(Character.forDigit(c & 15, 16)));
        }
        return out.toString();
    }

    /** The graph's error shape, for answers the plugin gives itself. */
    static String errorText(String message) {
        return "{\"error\":{\"message\":" + JSONObject.quote(message)
                + ",\"type\":\"ClientException\",\"code\":0}}";
    }

    /**
     * Opens `url` in the browser, from the UI thread; `failed` runs when no
     * activity can show it. False when there is no activity to start from.
     */
    static boolean openInBrowser(Context context, String url, Runnable failed) {
        if (!(context instanceof Activity)) return false;
        Intent view = new Intent(Intent.ACTION_VIEW, Uri.parse(url));
        view.addCategory(Intent.CATEGORY_BROWSABLE);
        ((Activity) context).runOnUiThread(() -> {
            try {
                context.startActivity(view);
            } catch (RuntimeException none) {
                Log.w(TAG, "no browser for " + url + ": " + none.getMessage());
                if (failed != null) failed.run();
            }
        });
        return true;
    }
}
