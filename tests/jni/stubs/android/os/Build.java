package android.os;

// Not compile-time constants, as on a phone: the values are read at run time.
public class Build {
    public static final String MANUFACTURER = runtime("StubMaker");
    public static final String MODEL = runtime("Phone \u00e9 \ud83d\udcf1");

    public static class VERSION {
        public static final String RELEASE = runtime("14");
        public static final int SDK_INT = Integer.parseInt("34");
    }

    static String runtime(String value) {
        return new String(value);
    }
}
