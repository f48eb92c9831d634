package com.kelvane.api.windows;

/** Registry values as the registry natives hand them over. */
public final class WinRegistry {
    private WinRegistry() {}

    /** A REG_EXPAND_SZ value: its text with the environment-variable references unexpanded. */
    public static final class ExpandString {
        public final String text;

        public ExpandString(String text) {
            this.text = text;
        }

        @Override
        public String toString() {
            return text;
        }
    }
}
