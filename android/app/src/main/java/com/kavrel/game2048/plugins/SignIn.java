package com.kavrel.game2048.plugins;

import android.content.Context;
import android.content.Intent;
import android.net.Uri;
import android.util.Base64;
import android.util.Log;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.SecureRandom;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.TimeUnit;
import org.json.JSONException;
import org.json.JSONObject;
import org.libsdl.app.SDLActivity;

/**
 * Signing in at the server the way a phone app does: the authorize page in
 * the browser, PKCE (S256), the answer coming back to the activity through
 * the app's own URI scheme ("<application id>:/oauth2redirect"), where
 * handleRedirect takes it, and the code exchanged for a token off the UI
 * thread. A sign-in the player walks away from ends after three minutes.
 */
public final class SignIn {
    /** Called once, on any thread, when the sign-in ends. */
    interface Done {
        void finished(SignIn flow, boolean ok, String message, Token token);
    }

    static final String REDIRECT_PATH = "/oauth2redirect";
    static final long ABANDON_MS = 180_000;

    private static final SecureRandom random = new SecureRandom();
    private static final ScheduledExecutorService timers =
            Executors.newSingleThreadScheduledExecutor(
                    r -> {
                        Thread t = new Thread(r, "kavrel-sign-in-timer");
                        t.setDaemon(true);
                        return t;
                    });
    // The sign-ins waiting for the browser, by their state.
    private static final Map<String, SignIn> waiting = new HashMap<>();

    private final String scope;
    private final Done done;
    private final String verifier = randomText(48);  // 64 characters, within PKCE's 43 to 128
    private final String state = randomText(18);
    private String redirectUri = "";
    private boolean finished;
    private ScheduledFuture<?> abandon;

    private SignIn(String scope, Done done) {
        this.scope = scope;
        this.done = done;
    }

    /** Starts a sign-in asking for `scope` (blank-separated). */
    static SignIn start(String scope, Done done) {
        SignIn flow = new SignIn(scope, done);
        Server.NET.execute(flow::begin);
        return flow;
    }

    /** The app's redirect address, from its application id. */
    static String redirectUri(Context context) {
        return context.getPackageName() + ":" + REDIRECT_PATH;
    }

    private static String randomText(int bytes) {
        byte[] raw = new byte[bytes];
        random.nextBytes(raw);
        return base64Url(raw);
    }

    private static String base64Url(byte[] bytes) {
        return Base64.encodeToString(bytes, Base64.URL_SAFE | Base64.NO_PADDING | Base64.NO_WRAP);
    }

    static String challenge(String verifier) {
        try {
            MessageDigest sha256 = MessageDigest.getInstance("SHA-256");
            return base64Url(sha256.digest(verifier.getBytes(StandardCharsets.US_ASCII)));
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("no SHA-256 on this phone", e);
        }
    }

    private void begin() {
        Context context = SDLActivity.getContext();
        if (context == null) {
            finish(false, "the game has no activity to sign in from", null);
            return;
        }
        // A server that is down must not send the player to a dead page.
        Server.Reply probe = Server.send("GET", Server.baseUrl() + "/", null, null, null, Server.PRECHECK_MS);
        if (probe.status == 0) {
            finish(false, "the server cannot be reached: " + probe.error, null);
            return;
        }
        synchronized (SignIn.class) {
            if (finished) return;
            redirectUri = redirectUri(context);
            waiting.put(state, this);
            abandon = timers.schedule(
                    () -> finish(false, "no answer from the browser in 3 minutes", null), ABANDON_MS,
                    TimeUnit.MILLISECONDS);
        }
        String url = Server.baseUrl() + "/oauth/authorize?"
                + Server.form("client_id", Server.appId(), "redirect_uri", redirectUri, "response_type", "code",
                        "scope", scope, "state", state, "code_challenge", challenge(verifier),
                        "code_challenge_method", "S256");
        if (!Server.openInBrowser(context, url, () -> finish(false, "cannot open the browser", null)))
            finish(false, "cannot open the browser", null);
    }

    /**
     * The activity was opened for `intent` (a new intent or the one it
     * started with). True when it was an answer to a sign-in, which then goes
     * on; an answer whose state belongs to no sign-in in progress (an old
     * tab, someone else's link) is dropped, and the sign-in keeps waiting.
     */
    public static boolean handleRedirect(Intent intent) {
        Uri uri = intent == null ? null : intent.getData();
        Context context = SDLActivity.getContext();
        if (uri == null || context == null || !Intent.ACTION_VIEW.equals(intent.getAction())) return false;
        String text = uri.toString();
        int query = text.indexOf('?');
        if (!(query < 0 ? text : text.substring(0, query)).equals(redirectUri(context))) return false;
        List<String> states = uri.getQueryParameters("state");
        SignIn flow;
        synchronized (SignIn.class) {
            // Taken out at once: the same answer opened twice is used once.
            flow = states.size() == 1 ? waiting.remove(states.get(0)) : null;
        }
        if (flow == null) {
            Log.w(Server.TAG, "a sign-in answer for no sign-in in progress was ignored");
            return true;
        }
        String code = uri.getQueryParameter("code");
        String error = uri.getQueryParameter("error");
        if (error != null && !error.isEmpty()) {
            flow.finish(false, "the sign-in was refused: " + error, null);
        } else if (code == null || code.isEmpty()) {
            flow.finish(false, "the sign-in was refused: no code in the answer", null);
        } else {
            Server.NET.execute(() -> flow.exchange(code));
        }
        return true;
    }

    private void exchange(String code) {
        String form = Server.form("grant_type", "authorization_code", "code", code, "redirect_uri", redirectUri,
                "client_id", Server.appId(), "code_verifier", verifier);
        Server.Reply reply = Server.send("POST", Server.baseUrl() + "/oauth/token", null,
                "application/x-www-form-urlencoded", form.getBytes(StandardCharsets.UTF_8), 0);
        Token token = null;
        if (reply.succeeded()) {
            try {
                JSONObject json = new JSONObject(reply.body);
                token = new Token(json.optString("access_token"), json.optString("user_id"), json.optString("scope"));
            } catch (JSONException unreadable) {
                token = null;
            }
        }
        if (token == null || token.token.isEmpty() || token.userId.isEmpty()) {
            String why = reply.succeeded() ? "the token reply is not usable" : reply.problem();
            finish(false, "the code could not be exchanged: " + why, null);
            return;
        }
        finish(true, "signed in", token);
    }

    /** Ends the sign-in as failed, unless it has ended already. */
    void cancel() {
        finish(false, "cancelled", null);
    }

    private void finish(boolean ok, String message, Token token) {
        synchronized (SignIn.class) {
            if (finished) return;
            finished = true;
            waiting.remove(state);
            if (abandon != null) abandon.cancel(false);
        }
        Log.i(Server.TAG, "sign-in: " + message);
        done.finished(this, ok, message, token);
    }
}
