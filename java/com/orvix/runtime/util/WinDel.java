package com.orvix.runtime.util;

/**
 * The launcher's deferred-deletion mode: the executable to start with "__kvn_windel" and the path of a
 * deletion list, to remove what the running installer cannot.
 */
public final class WinDel {
    /** The launcher's own path, set by the launcher before main runs. */
    public static String externalExecutable;

    private WinDel() {}
}
