package com.orvix.runtime.util;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;

/**
 * The launcher's deferred-deletion mode: the executable to start with "__kvn_windel" and the path of a
 * deletion list, to remove what the running installer cannot.
 */
public final class WinDel {
    /** The launcher's own path, set by the launcher before main runs. */
    public static String externalExecutable;

    /** The marker that starts the launcher in its deletion mode. */
    public static final String MARKER = "__kvn_windel";

    private static boolean handedOver;
    // Kept open until the process ends: no one else can delete the list before the deletion mode has read it.
    private static FileInputStream heldList;

    private WinDel() {}

    /**
     * Writes the deletion list of the extraction directory ("orvix.tempDir") into that directory and
     * starts the launcher's deletion mode with it, once per process; it waits for this process to end
     * (the launcher's semaphore, "orvix.semaphoreName") and then removes the directory with everything in
     * it. False when there was nothing to hand over or it failed (said on standard error).
     */
    public static synchronized boolean handOverExtractionDirectory() {
        if (handedOver) return false;
        handedOver = true;
        String directory = System.getProperty("orvix.tempDir");
        String executable = externalExecutable;
        if (directory == null || directory.isEmpty() || executable == null || executable.isEmpty()) return false;
        try {
            File list = DeletionList.write(new File(directory), System.getProperty("orvix.semaphoreName"));
            heldList = new FileInputStream(list);
            start(executable, list);
            return true;
        } catch (IOException | RuntimeException failed) {
            // Never in the way of what ends the process: an escaping exception of the application, or exit.
            System.err.println("kvnruntime: the extraction directory " + directory + " stays: " + failed);
            return false;
        }
    }

    private static void start(String executable, File list) throws IOException {
        List<String> command = new ArrayList<String>();
        command.add(executable);
        command.add(MARKER);
        command.add(list.getPath());
        ProcessBuilder builder = new ProcessBuilder(command);
        // Not the extraction directory, which is this process's current one and is to go.
        File folder = new File(executable).getAbsoluteFile().getParentFile();
        if (folder != null) builder.directory(folder);
        Process process = builder.start();
        process.getOutputStream().close();
        process.getInputStream().close();
        process.getErrorStream().close();
    }
}
