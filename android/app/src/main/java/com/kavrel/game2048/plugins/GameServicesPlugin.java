package com.kavrel.game2048.plugins;

import android.util.Log;
import org.json.JSONArray;
import org.json.JSONException;
import org.json.JSONObject;
import org.libsdl.app.SDLActivity;

/**
 * The game services of the phone build: the leaderboards of the game's own
 * server. Signing in is a browser sign-in for the "games" scope, with a token
 * of its own; the leaderboard screen is the server's leaderboard page.
 */
public final class GameServicesPlugin {
    private static final String SLOT = "games";
    private static final int SIGNED_OUT = 0;
    private static final int SIGNED_IN = 1;
    private static final int SIGN_IN_FAILED = 2;

    private static volatile Token token;
    private static SignIn signIn;  // guarded by GameServicesPlugin.class

    private GameServicesPlugin() {}

    static native void nativeOnConnectionStatusChanged(int status);

    static native void nativeOnScoreSubmitted(
            String leaderboardId, long score, boolean allTime, boolean weekly, boolean daily);

    static native void nativeOnScriptingNotification(int type, String message);

    public static void init() {
        Token kept = TokenStore.load(SLOT);
        token = kept;
        if (kept != null) nativeOnConnectionStatusChanged(SIGNED_IN);
    }

    public static boolean isSignedIn() {
        return token != null;
    }

    public static void beginUserInitiatedSignIn() {
        synchronized (GameServicesPlugin.class) {
            if (signIn != null) return;  // one browser sign-in at a time
            signIn = SignIn.start("games", (flow, ok, message, got) -> {
                // The preferences change under the same lock as the token, so that they always agree.
                synchronized (GameServicesPlugin.class) {
                    if (signIn == flow) signIn = null;
                    if (ok) {
                        token = got;
                        if (!TokenStore.save(SLOT, got))
                            Log.w(Server.TAG, "the games token could not be kept for later starts");
                    }
                }
                nativeOnConnectionStatusChanged(ok ? SIGNED_IN : SIGN_IN_FAILED);
            });
        }
    }

    public static void submitScore(String leaderboardId, long score) {
        Token used = token;
        if (used == null) {
            Log.i(Server.TAG, "signed out, score " + score + " not submitted");
            return;
        }
        String url = Server.gamesUrl() + "/leaderboards/" + Server.encode(leaderboardId) + "/scores?score=" + score;
        Server.NET.execute(() -> {
            Server.Reply reply = Server.send("POST", url, used.token, null, null, 0);
            if (reply.status == 401) dropToken(used);
            JSONObject json = null;
            if (reply.succeeded()) {
                try {
                    json = new JSONObject(reply.body);
                } catch (JSONException unreadable) {
                    json = null;
                }
            }
            if (json == null) {
                Log.w(Server.TAG, "score " + score + " not taken: "
                        + (reply.succeeded() ? "unreadable reply" : reply.problem()));
                return;
            }
            JSONArray beaten = json.optJSONArray("beatenScoreTimeSpans");
            nativeOnScoreSubmitted(leaderboardId, score, listed(beaten, "ALL_TIME"), listed(beaten, "WEEKLY"),
                    listed(beaten, "DAILY"));
        });
    }

    public static void showLeaderboard(String leaderboardId) {
        Server.openInBrowser(SDLActivity.getContext(),
                Server.baseUrl() + "/leaderboards/" + Server.encode(leaderboardId), null);
    }

    private static boolean listed(JSONArray spans, String span) {
        if (spans == null) return false;
        for (int i = 0; i < spans.length(); ++i) {
            if (span.equals(spans.optString(i))) return true;
        }
        return false;
    }

    // The server no longer takes the token: signed out.
    private static void dropToken(Token used) {
        synchronized (GameServicesPlugin.class) {
            if (token != used) return;
            // Forgotten on disk before the game can see it logged out.
            TokenStore.clear(SLOT);
            token = null;
        }
        Log.w(Server.TAG, "the server refused the games token, signed out");
        nativeOnConnectionStatusChanged(SIGNED_OUT);
    }
}
