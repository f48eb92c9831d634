package com.kelvane.runtime.installer.platform.win32;

/** The natives of ACLHandling that the launcher registers, with the signatures it registers them under. */
public final class ACLHandling {
    private ACLHandling() {}

    static native boolean addACE(String a0, boolean a1, boolean a2, boolean a3, boolean a4, boolean a5, int a6, String a7);
}
