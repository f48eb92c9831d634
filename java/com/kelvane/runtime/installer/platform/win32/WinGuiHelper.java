package com.kelvane.runtime.installer.platform.win32;

/** The natives of WinGuiHelper that the launcher registers, with the signatures it registers them under. */
public final class WinGuiHelper {
    private WinGuiHelper() {}

    static native Object getPeer0(java.awt.Window a0, Class a1);
    static native long getHwnd0(Object a0, java.lang.reflect.Method a1);
}
