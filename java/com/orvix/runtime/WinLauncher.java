package com.orvix.runtime;

/**
 * The class whose main the launcher calls on its JVM thread. The arguments, in order: whether the
 * executable is a console one, the main class ("/" before it in module mode), the error and output
 * redirection files (empty without), whether they are appended to, the launcher's path as typed, the
 * configured program arguments and the rest of the command line.
 */
public final class WinLauncher {
    private WinLauncher() {}

    /**
     * The splash screen's status and version lines: each a text, its position, its colour, its font
     * size and weight.
     */
    public static void initAwtSplashConfig(boolean present, boolean secondFlag, String statusText, int statusX,
                                           int statusY, String statusColor, int statusFontSize,
                                           int statusFontWeight, String versionText, int versionX, int versionY,
                                           String versionColor, int versionFontSize, int versionFontWeight) {
        com.orvix.runtime.SplashSettings.handOver(present, secondFlag, statusText, statusX, statusY, statusColor,
                                                  statusFontSize, statusFontWeight, versionText, versionX, versionY,
                                                  versionColor, versionFontSize, versionFontWeight);
    }

    /** Starts the configured application; see ApplicationStart. */
    public static void main(String[] args) {
        com.orvix.runtime.ApplicationStart.run(args);
    }
}
