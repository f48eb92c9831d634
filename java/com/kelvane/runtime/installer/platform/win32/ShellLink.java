package com.kelvane.runtime.installer.platform.win32;

/** The natives of ShellLink that the launcher registers, with the signatures it registers them under. */
public final class ShellLink {
    private ShellLink() {}

    static native boolean createWide0(String a0, String a1, String a2, String a3, String a4, boolean a5, String a6, int a7);
    static native boolean changeNotify0(byte[] a0, byte[] a1);
    static native boolean initialize0();
    static native boolean uninitialize();
    // Exported by the launcher but not registered: the JVM finds it by its JNI name.
    static native boolean create0(String link, byte[] target, byte[] workingDirectory, byte[] icon,
                                  byte[] arguments, boolean runAs, byte[] description);
}
