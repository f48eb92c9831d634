package com.orvix.runtime;

/**
 * The splash settings the launcher hands over before main (only when the installer is configured with
 * them): a status line and a version line, each a text, a position, a colour "r,g,b", a font size and
 * weight. The application reads them here; a splash screen that the JVM shows gets both lines drawn.
 */
public final class SplashSettings {
    /** One line of the splash screen. */
    public static final class Line {
        public final String text;
        public final int x;
        public final int y;
        public final String color;
        public final int fontSize;
        public final int fontWeight;

        Line(String text, int x, int y, String color, int fontSize, int fontWeight) {
            this.text = text == null ? "" : text;
            this.x = x;
            this.y = y;
            this.color = color == null ? "" : color;
            this.fontSize = fontSize;
            this.fontWeight = fontWeight;
        }
    }

    private static volatile SplashSettings current;

    public final boolean secondFlag;
    public final Line status;
    public final Line version;

    SplashSettings(boolean secondFlag, Line status, Line version) {
        this.secondFlag = secondFlag;
        this.status = status;
        this.version = version;
    }

    /** The settings the launcher handed over, or null when it handed over none. */
    public static SplashSettings current() {
        return current;
    }

    /** The arguments of initAwtSplashConfig, which the launcher calls on either launcher class. */
    public static void handOver(boolean present, boolean secondFlag, String statusText, int statusX, int statusY,
                                String statusColor, int statusFontSize, int statusFontWeight, String versionText,
                                int versionX, int versionY, String versionColor, int versionFontSize,
                                int versionFontWeight) {
        if (!present) return;
        SplashSettings settings = new SplashSettings(
            secondFlag, new Line(statusText, statusX, statusY, statusColor, statusFontSize, statusFontWeight),
            new Line(versionText, versionX, versionY, versionColor, versionFontSize, versionFontWeight));
        current = settings;
        try {
            Class.forName("java.awt.SplashScreen");
        } catch (Throwable noDesktop) {
            return;
        }
        SplashPainter.paint(settings);
    }
}
