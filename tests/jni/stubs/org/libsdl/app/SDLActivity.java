package org.libsdl.app;

import android.app.Activity;
import android.content.Context;
import android.os.Bundle;

// The members of SDL2's activity that the game's activity uses.
public class SDLActivity extends Activity {
    private static SDLActivity singleton;

    // SDL's activity keeps itself when it is created; a test makes one.
    public SDLActivity() {
        singleton = this;
    }

    protected String[] getLibraries() {
        return new String[] {"SDL2", "main"};
    }

    @Override
    protected void onCreate(Bundle savedInstanceState) {}

    // Null until SDL's activity is created, as on the phone before start.
    public static Context getContext() {
        return singleton;
    }
}
