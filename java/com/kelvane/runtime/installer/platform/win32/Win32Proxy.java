package com.kelvane.runtime.installer.platform.win32;

/** The natives of Win32Proxy that the launcher registers, with the signatures it registers them under. */
public final class Win32Proxy {
    private Win32Proxy() {}

    static native int getIEConfig0(String[] a0);
    static native int getDefaultConfig0(String[] a0);
    static native long getAutoProxyConfig0(String[] a0, String a1, String a2, int a3, int a4, boolean a5);
    static native boolean loadFunctions0();
}
