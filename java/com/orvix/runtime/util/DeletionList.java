package com.orvix.runtime.util;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.Charset;
import java.nio.file.FileVisitResult;
import java.nio.file.FileVisitOption;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;

/**
 * The deletion list of a directory, in the form the launcher's deletion mode reads: UTF-16LE lines ending
 * in CR LF; the semaphore to wait for (an empty first line for none); a mode line; two empty messages,
 * each ended by an "EOSMARKER" line; the files; an empty line; the directories, each after what it holds,
 * the directory itself last. Links are listed as entries and never followed.
 */
public final class DeletionList {
    /** Any mode other than a reboot: what resists stays for the next reboot and nothing is asked. */
    static final String MODE = "no_reboot";
    static final String END_OF_MESSAGE = "EOSMARKER";
    private static final Charset UTF_16LE = Charset.forName("UTF-16LE");

    private DeletionList() {}

    /**
     * Writes the list of directory into a new file inside it (the file names itself among the files, so
     * nothing of the directory stays) and returns that file.
     */
    public static File write(File directory, String semaphoreName) throws IOException {
        File list = File.createTempFile("kvndel", ".lst", directory);
        String text = content(directory.getAbsoluteFile().toPath(), semaphoreName);
        OutputStream out = new FileOutputStream(list);
        try {
            out.write(text.getBytes(UTF_16LE));
        } finally {
            out.close();
        }
        return list;
    }

    static String content(Path directory, String semaphoreName) throws IOException {
        final List<String> files = new ArrayList<String>();
        final List<String> directories = new ArrayList<String>();
        final Path root = directory;
        Files.walkFileTree(directory, EnumSet.noneOf(FileVisitOption.class), Integer.MAX_VALUE,
                           new SimpleFileVisitor<Path>() {
            public FileVisitResult preVisitDirectory(Path folder, BasicFileAttributes attributes) {
                // A junction reads as a folder that is also "other" (a reparse point): it goes as a link,
                // and what it points to is not ours.
                if (!folder.equals(root) && (attributes.isOther() || attributes.isSymbolicLink())) {
                    files.add(folder.toString());
                    return FileVisitResult.SKIP_SUBTREE;
                }
                return FileVisitResult.CONTINUE;
            }

            public FileVisitResult visitFile(Path file, BasicFileAttributes attributes) {
                files.add(file.toString());
                return FileVisitResult.CONTINUE;
            }

            public FileVisitResult visitFileFailed(Path file, IOException unreadable) {
                files.add(file.toString());
                return FileVisitResult.CONTINUE;
            }

            public FileVisitResult postVisitDirectory(Path folder, IOException unreadable) {
                directories.add(folder.toString());
                return FileVisitResult.CONTINUE;
            }
        });
        StringBuilder text = new StringBuilder();
        line(text, semaphoreName == null ? "" : semaphoreName);
        line(text, MODE);
        line(text, END_OF_MESSAGE);
        line(text, END_OF_MESSAGE);
        for (String file : files) line(text, file);
        line(text, "");
        for (String folder : directories) line(text, folder);
        return text.toString();
    }

    private static void line(StringBuilder text, String line) {
        text.append(line).append("\r\n");
    }
}
