package com.kelvane.runtime.installer.platform.win32;

/** The natives of Win32Exec that the launcher registers, with the signatures it registers them under. */
public final class Win32Exec {
    private Win32Exec() {}

    static native int launch0(String a0, String a1);
}
