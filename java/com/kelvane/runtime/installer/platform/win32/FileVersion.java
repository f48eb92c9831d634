package com.kelvane.runtime.installer.platform.win32;

/** The natives of FileVersion that the launcher registers, with the signatures it registers them under. */
public final class FileVersion {
    private FileVersion() {}

    static native int compare0(String a0, String a1);
}
