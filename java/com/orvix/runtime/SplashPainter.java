package com.orvix.runtime;

import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.SplashScreen;

/** Draws the splash lines on the JVM's splash screen; loaded only where the desktop classes exist. */
final class SplashPainter {
    private static final int BOLD_WEIGHT = 700;

    private SplashPainter() {}

    static void paint(SplashSettings settings) {
        SplashScreen splash;
        try {
            splash = SplashScreen.getSplashScreen();
        } catch (Throwable headless) {
            return;
        }
        if (splash == null || !splash.isVisible()) return;
        try {
            Graphics2D graphics = splash.createGraphics();
            try {
                draw(graphics, settings.status);
                draw(graphics, settings.version);
            } finally {
                graphics.dispose();
            }
            splash.update();
        } catch (IllegalStateException closed) {
            // The splash screen closed meanwhile: nothing left to draw on.
        }
    }

    private static void draw(Graphics2D graphics, SplashSettings.Line line) {
        if (line.text.isEmpty()) return;
        graphics.setColor(color(line.color));
        int style = line.fontWeight >= BOLD_WEIGHT ? Font.BOLD : Font.PLAIN;
        graphics.setFont(new Font(Font.SANS_SERIF, style, line.fontSize > 0 ? line.fontSize : 12));
        graphics.drawString(line.text, line.x, line.y);
    }

    /** "r,g,b" in decimal; black for anything else. */
    static Color color(String text) {
        String[] parts = text.split(",");
        if (parts.length != 3) return Color.BLACK;
        try {
            return new Color(Integer.parseInt(parts[0].trim()), Integer.parseInt(parts[1].trim()),
                             Integer.parseInt(parts[2].trim()));
        } catch (IllegalArgumentException notAColour) {
            return Color.BLACK;
        }
    }
}
