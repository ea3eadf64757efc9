package android.content.pm;

public class PackageInfo {
    public long lastUpdateTime = 1700000000000L;
}
