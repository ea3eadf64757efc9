package com.kavrel.game2048;

import android.content.Intent;
import android.os.Bundle;
import android.util.Log;
import com.kavrel.game2048.plugins.SignIn;
import org.libsdl.app.SDLActivity;

/**
 * The game's activity. SDL's activity runs the native game on its SDL thread;
 * this one names the native libraries, puts the assets where the native side
 * reads them, receives the game's analytics events, and hands the browser's
 * sign-in answers (links in the app's own scheme) to the plugins.
 */
public class AppActivity extends SDLActivity {
    private static final String ANALYTICS_TAG = "Kavrel2048.Analytics";

    /** The native libraries in load order; SDL calls SDL_main in the last one. */
    @Override
    protected String[] getLibraries() {
        return new String[] {"SDL2", "SDL2_image", "SDL2_mixer", "SDL2_ttf", "kavrel2048"};
    }

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        // Before SDL starts the native side, which reads plain files.
        if (!AssetExtractor.extractIfStale(this, "Resources")) {
            Log.e("Kavrel2048", "the game's assets could not be extracted");
        }
        super.onCreate(savedInstanceState);
        SignIn.handleRedirect(getIntent());
    }

    /** The activity is single-instance: the browser's answer to a sign-in arrives here. */
    @Override
    protected void onNewIntent(Intent intent) {
        super.onNewIntent(intent);
        if (SignIn.handleRedirect(intent)) return;
        setIntent(intent);
    }

    /** Called by the game (any thread) for every analytics event. */
    public static void LogEvent(String name) {
        Log.i(ANALYTICS_TAG, name == null ? "" : name);
    }
}
