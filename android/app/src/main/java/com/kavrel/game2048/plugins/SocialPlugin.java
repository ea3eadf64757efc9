package com.kavrel.game2048.plugins;

import android.util.Log;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import org.json.JSONException;
import org.json.JSONObject;
import org.libsdl.app.SDLActivity;

/**
 * The social network of the phone build: the game's own server. The game
 * calls these static methods through JNI (on its own thread) and hears back
 * through the native callbacks, from the plugin's network threads. Login is
 * a browser sign-in (SignIn) whose token is kept in TokenStore; graph
 * requests go to the server's graph routes; a photo share uploads the
 * picture and opens the photo's page.
 */
public final class SocialPlugin {
    private static final String SLOT = "social";
    private static final List<String> READ_PERMISSIONS =
            Arrays.asList("public_profile", "email", "user_friends", "user_games_activity");
    // The server takes photos up to 8 MiB; a bigger file is refused before it is read.
    private static final long MAX_PHOTO = 8L * 1024 * 1024;
    private static final int SHARED = 0;
    private static final int SHARE_FAILED = 1;
    private static final int SHARE_CANCELLED = 2;

    private static volatile Token token;
    private static SignIn signIn;  // guarded by SocialPlugin.class
    private static boolean initialised;  // guarded by SocialPlugin.class

    private SocialPlugin() {}

    static native void nativeOnLogin(boolean isLogin, String message);

    static native void nativeOnPermission(boolean isLogin, String message);

    static native void nativeOnAPI(String tag, String reply);

    static native void nativeOnShared(int outcome, String message);

    static native void nativeOnGetUserInfo(String userId, String name);

    public static void init() {
        synchronized (SocialPlugin.class) {
            if (initialised) return;
            initialised = true;
        }
        Token kept = TokenStore.load(SLOT);
        token = kept;
        if (kept == null) return;
        // Still logged in while the server takes the token; find out once.
        Server.NET.execute(() -> {
            Server.Reply reply = Server.send("GET", Server.graphUrl("/me"), kept.token, null, null, 0);
            if (reply.status == 401) dropToken(kept);
        });
    }

    public static void login(String[] permissions) {
        List<String> wanted = permissions == null || permissions.length == 0
                ? READ_PERMISSIONS
                : Arrays.asList(permissions);
        Token current = token;
        // Already allowed all of it: no browser, the answer comes as a new login's would.
        if (current != null && current.hasAll(wanted)) {
            nativeOnLogin(true, "already logged in");
            return;
        }
        signIn(wanted, (ok, message) -> nativeOnLogin(ok, message));
    }

    public static boolean isLoggedIn() {
        return token != null;
    }

    public static String getUserID() {
        Token current = token;
        return current == null ? null : current.userId;
    }

    public static void logout() {
        cancelLogin();
        Token current;
        // The preferences change under the same lock as the token, so that they always agree.
        synchronized (SocialPlugin.class) {
            current = token;
            if (current != null) TokenStore.clear(SLOT);
            token = null;
        }
        if (current != null) revoke(current);
    }

    private static void revoke(Token old) {
        Server.NET.execute(() -> {
            Server.Reply reply = Server.send("POST", Server.baseUrl() + "/oauth/revoke", null,
                    "application/x-www-form-urlencoded",
                    Server.form("token", old.token).getBytes(StandardCharsets.UTF_8), 0);
            if (!reply.succeeded()) Log.w(Server.TAG, "the token was not revoked: " + reply.problem());
        });
    }

    /** method: 0 GET, 1 POST, 2 DELETE; params: key, value, key, value... */
    public static void api(String path, int method, String[] params, String tag) {
        Token used = token;
        if (used == null) {
            nativeOnAPI(tag, Server.errorText("not logged in"));
            return;
        }
        String form = Server.form(params == null ? new String[0] : params);
        String url = Server.graphUrl(path == null ? "" : path);
        byte[] body = null;
        if (method == 0) {
            if (!form.isEmpty()) url += "?" + form;
        } else {
            // DELETE travels the usual way for graph APIs, as a POST that says so.
            if (method == 2) form += (form.isEmpty() ? "" : "&") + "method=delete";
            body = form.getBytes(StandardCharsets.UTF_8);
        }
        String target = url;
        byte[] sent = body;
        Server.NET.execute(() -> {
            Server.Reply reply = Server.send(sent == null ? "GET" : "POST", target, used.token,
                    "application/x-www-form-urlencoded", sent, 0);
            if (reply.status == 401) dropToken(used);
            nativeOnAPI(tag, reply.status != 0 ? reply.body : Server.errorText(reply.error));
        });
    }

    public static void requestPublishPermissions(String[] permissions) {
        List<String> wanted = Token.withScopes(token, Arrays.asList(permissions == null ? new String[0] : permissions));
        signIn(wanted, (ok, message) -> nativeOnPermission(ok, message));
    }

    /** type: 0 link, 1 text, 2 photo. Only photos can be shared on this server. */
    public static void share(int type, String title, String link, String text, String imagePath) {
        if (type != 2) {
            nativeOnShared(SHARE_FAILED, "only photos can be shared here");
            return;
        }
        Token current = token;
        if (current == null) {
            nativeOnShared(SHARE_FAILED, "not logged in");
            return;
        }
        if (current.hasScope("publish_actions")) {
            Server.NET.execute(() -> uploadPhoto(title, imagePath));
            return;
        }
        // Posting needs the publish permission; ask for it first, as a share sheet would.
        signIn(Token.withScopes(current, Arrays.asList("publish_actions")), (ok, message) -> {
            if (!ok) {
                nativeOnShared(SHARE_CANCELLED, message);
                return;
            }
            Server.NET.execute(() -> uploadPhoto(title, imagePath));
        });
    }

    public static void cancelLogin() {
        SignIn flow;
        synchronized (SocialPlugin.class) {
            flow = signIn;
        }
        if (flow != null) flow.cancel();
    }

    private interface Then {
        void signedIn(boolean ok, String message);
    }

    private static void signIn(List<String> scopes, Then then) {
        // A new attempt replaces one still waiting; that one ends as failed first.
        cancelLogin();
        SignIn started;
        synchronized (SocialPlugin.class) {
            started = SignIn.start(Token.joined(scopes), (flow, ok, message, got) -> {
                Token replaced;
                synchronized (SocialPlugin.class) {
                    if (signIn == flow) signIn = null;
                    replaced = ok ? token : null;
                    if (ok) {
                        token = got;
                        if (!TokenStore.save(SLOT, got))
                            Log.w(Server.TAG, "the token could not be kept for later starts");
                    }
                }
                // The one a wider sign-in replaces is of no use to anyone any more.
                if (replaced != null) revoke(replaced);
                then.signedIn(ok, message);
            });
            signIn = started;
        }
    }

    // The server no longer takes the token: the player is logged out.
    private static void dropToken(Token used) {
        synchronized (SocialPlugin.class) {
            if (token != used) return;
            // Forgotten on disk before the game can see it logged out.
            TokenStore.clear(SLOT);
            token = null;
        }
        Log.w(Server.TAG, "the server refused the social token, logged out");
    }

    private static String imageType(byte[] bytes) {
        byte[] png = {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        if (bytes.length >= png.length && Arrays.equals(Arrays.copyOf(bytes, png.length), png)) return "image/png";
        if (bytes.length >= 3 && (bytes[0] & 0xff) == 0xff && (bytes[1] & 0xff) == 0xd8 && (bytes[2] & 0xff) == 0xff)
            return "image/jpeg";
        return null;
    }

    private static byte[] readPicture(String path) {
        File file = new File(path == null ? "" : path);
        if (!file.isFile() || file.length() > MAX_PHOTO) return null;
        try (InputStream in = new FileInputStream(file)) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] chunk = new byte[65536];
            int n;
            while ((n = in.read(chunk)) > 0) {
                out.write(chunk, 0, n);
                if (out.size() > MAX_PHOTO) return null;
            }
            return out.toByteArray();
        } catch (IOException e) {
            return null;
        }
    }

    private static boolean contains(byte[] haystack, byte[] needle) {
        outer:
        for (int i = 0; i + needle.length <= haystack.length; ++i) {
            for (int j = 0; j < needle.length; ++j) {
                if (haystack[i + j] != needle[j]) continue outer;
            }
            return true;
        }
        return false;
    }

    // On a network thread.
    private static void uploadPhoto(String title, String imagePath) {
        Token used = token;
        byte[] picture = readPicture(imagePath);
        String type = picture == null ? null : imageType(picture);
        if (used == null || type == null) {
            nativeOnShared(SHARE_FAILED, used == null ? "not logged in" : "the picture " + imagePath + " cannot be shared");
            return;
        }
        String caption = title == null ? "" : title;
        byte[] captionBytes = caption.getBytes(StandardCharsets.UTF_8);
        String boundary = "kavrel2048-" + picture.length + "-" + captionBytes.length;
        while (contains(picture, boundary.getBytes(StandardCharsets.US_ASCII))
                || contains(captionBytes, boundary.getBytes(StandardCharsets.US_ASCII)))
            boundary += "x";
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        byte[] head = ("--" + boundary + "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\n")
                .getBytes(StandardCharsets.UTF_8);
        byte[] middle = ("\r\n--" + boundary
                + "\r\nContent-Disposition: form-data; name=\"source\"; filename=\"share\"\r\nContent-Type: " + type
                + "\r\n\r\n").getBytes(StandardCharsets.UTF_8);
        byte[] tail = ("\r\n--" + boundary + "--\r\n").getBytes(StandardCharsets.UTF_8);
        body.write(head, 0, head.length);
        body.write(captionBytes, 0, captionBytes.length);
        body.write(middle, 0, middle.length);
        body.write(picture, 0, picture.length);
        body.write(tail, 0, tail.length);
        Server.Reply reply = Server.send("POST", Server.graphUrl("/me/photos"), used.token,
                "multipart/form-data; boundary=" + boundary, body.toByteArray(), 0);
        if (reply.status == 401) dropToken(used);
        String id = "";
        if (reply.succeeded()) {
            try {
                id = new JSONObject(reply.body).optString("id");
            } catch (JSONException unreadable) {
                id = "";
            }
        }
        if (id.isEmpty()) {
            nativeOnShared(SHARE_FAILED, reply.succeeded() ? "no photo id in the reply" : reply.problem());
            return;
        }
        Server.openInBrowser(SDLActivity.getContext(), Server.baseUrl() + "/photos/" + Server.encode(id), null);
        nativeOnShared(SHARED, id);
    }
}
