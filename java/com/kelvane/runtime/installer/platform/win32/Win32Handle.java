package com.kelvane.runtime.installer.platform.win32;

/** The natives of Win32Handle that the launcher registers, with the signatures it registers them under. */
public final class Win32Handle {
    private Win32Handle() {}

    static native Object[] list0();
    static native boolean close0(int a0);
    static native String getDeviceName0(String a0);
}
