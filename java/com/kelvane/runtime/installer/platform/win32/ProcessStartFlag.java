package com.kelvane.runtime.installer.platform.win32;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;

/**
 * The launcher's per-process start flag, HKEY_CURRENT_USER\SOFTWARE\quellmark\orvix "InstallStarted_<pid>":
 * 1 while its start watchdog waits for the installer's window, 2 (written here) ends the wait. Only a flag
 * that is set is changed, so that a start without a watchdog leaves no value behind.
 */
public final class ProcessStartFlag {
    static final String KEY = "SOFTWARE\\quellmark\\orvix";
    static final String PREFIX = "InstallStarted_";
    private static final int CURRENT_USER = 2;
    private static final int DWORD_TYPE = 2;
    private static final int DEFAULT_VIEW = 0;
    private static final int WAITING = 1;
    private static final int STARTED = 2;

    private ProcessStartFlag() {}

    public static String valueName(long processId) {
        return PREFIX + processId;
    }

    public static void markStarted(long processId) {
        if (processId < 0) return;
        String name = valueName(processId);
        if (Common.nativesAvailable()) {
            try {
                Object value = Registry.getValue0(CURRENT_USER, KEY, name, DEFAULT_VIEW);
                if (value instanceof Integer && ((Integer) value).intValue() == WAITING) {
                    Registry.setValue0(CURRENT_USER, KEY, name, Integer.valueOf(STARTED), DWORD_TYPE, DEFAULT_VIEW);
                }
                return;
            } catch (UnsatisfiedLinkError notRegistered) {
                // Registration failed after all: the system's registry tool below does the same.
            }
        }
        markWithRegistryTool(name);
    }

    // Without the natives (the other product kind registers none): the system's own reg.exe.
    private static void markWithRegistryTool(String name) {
        String systemRoot = System.getenv("SystemRoot");
        if (systemRoot == null || systemRoot.isEmpty()) return;
        String tool = new File(new File(systemRoot, "System32"), "reg.exe").getPath();
        if (!new File(tool).isFile()) return;
        String key = "HKCU\\" + KEY;
        try {
            if (run(tool, "query", key, "/v", name) != 0) return;
            run(tool, "add", key, "/v", name, "/t", "REG_DWORD", "/d", Integer.toString(STARTED), "/f");
        } catch (IOException unavailable) {
            // Then the watchdog goes on waiting for the installer's window.
        } catch (InterruptedException stopped) {
            Thread.currentThread().interrupt();
        }
    }

    private static int run(String... command) throws IOException, InterruptedException {
        List<String> arguments = new ArrayList<String>();
        for (String argument : command) arguments.add(argument);
        Process process = new ProcessBuilder(arguments).redirectErrorStream(true).start();
        process.getOutputStream().close();
        byte[] ignored = new byte[4096];
        while (process.getInputStream().read(ignored) >= 0) {
            // Drained, so that the tool never blocks on a full pipe.
        }
        return process.waitFor();
    }
}
