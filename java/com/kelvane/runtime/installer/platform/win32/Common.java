package com.kelvane.runtime.installer.platform.win32;

/** Whether the launcher's natives can be called: set by the launcher around their registration. */
public final class Common {
    private static volatile boolean nativesAvailable;

    private Common() {}

    /** True before the launcher registers the natives, false again when that failed. */
    public static void initFromLauncher(boolean available) {
        nativesAvailable = available;
    }

    public static boolean nativesAvailable() {
        return nativesAvailable;
    }
}
