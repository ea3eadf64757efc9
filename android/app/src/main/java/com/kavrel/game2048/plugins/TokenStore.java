package com.kavrel.game2048.plugins;

import android.content.Context;
import android.content.SharedPreferences;
import org.libsdl.app.SDLActivity;

/**
 * The tokens, one per plugin ("social", "games"), in the app's private
 * preferences: other apps cannot read them, and the backup rules leave them
 * out of backups.
 */
final class TokenStore {
    static final String FILE = "kavrel2048.tokens";

    private TokenStore() {}

    private static SharedPreferences preferences() {
        Context context = SDLActivity.getContext();
        return context == null ? null : context.getSharedPreferences(FILE, Context.MODE_PRIVATE);
    }

    static Token load(String slot) {
        SharedPreferences prefs = preferences();
        if (prefs == null) return null;
        String token = prefs.getString(slot + ".token", null);
        String userId = prefs.getString(slot + ".userId", null);
        if (token == null || token.isEmpty() || userId == null || userId.isEmpty()) return null;
        return new Token(token, userId, prefs.getString(slot + ".scope", ""));
    }

    static synchronized boolean save(String slot, Token token) {
        SharedPreferences prefs = preferences();
        return prefs != null
                && prefs.edit()
                        .putString(slot + ".token", token.token)
                        .putString(slot + ".userId", token.userId)
                        .putString(slot + ".scope", token.scope)
                        .commit();
    }

    static synchronized boolean clear(String slot) {
        SharedPreferences prefs = preferences();
        return prefs != null
                && prefs.edit().remove(slot + ".token").remove(slot + ".userId").remove(slot + ".scope").commit();
    }
}
