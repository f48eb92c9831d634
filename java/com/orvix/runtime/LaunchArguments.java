package com.orvix.runtime;

/**
 * The argument array that the launcher hands to main, read by index: 0 whether the executable is a
 * console one, 1 the main class ("/" before "module/class" in module mode), 2 and 3 the error and output
 * log files (empty without), 4 whether those are appended to, 5 the launcher's path as typed, and from 6
 * on the configured program arguments followed by the user's command line.
 */
public final class LaunchArguments {
    /** The first index of the arguments that belong to the application. */
    public static final int FIRST_APPLICATION_ARGUMENT = 6;

    private final String[] args;

    public LaunchArguments(String[] args) {
        this.args = args == null ? new String[0] : args.clone();
    }

    private String at(int index) {
        return index < args.length && args[index] != null ? args[index] : "";
    }

    public boolean consoleKind() {
        return "true".equals(at(0));
    }

    /** Whether the main class is given as "/module/class". */
    public boolean moduleMode() {
        return at(1).startsWith("/");
    }

    /** The main class as configured: "package.Class", or "module/package.Class" in module mode. */
    public String mainClass() {
        String given = at(1);
        return moduleMode() ? given.substring(1) : given;
    }

    public String errorLog() {
        return at(2);
    }

    public String outputLog() {
        return at(3);
    }

    public boolean appendLogs() {
        return "true".equals(at(4));
    }

    public String launcherPath() {
        return at(5);
    }

    /** The configured program arguments and then the user's, in order. */
    public String[] applicationArguments() {
        if (args.length <= FIRST_APPLICATION_ARGUMENT) return new String[0];
        String[] rest = new String[args.length - FIRST_APPLICATION_ARGUMENT];
        System.arraycopy(args, FIRST_APPLICATION_ARGUMENT, rest, 0, rest.length);
        return rest;
    }
}
