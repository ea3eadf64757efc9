package android.content.pm;

// The install time is the system property "stub.lastUpdateTime".
public class PackageInfo {
    public long lastUpdateTime = Long.parseLong(System.getProperty("stub.lastUpdateTime", "1"));
}
