package com.halvorn.zetvantrel.log;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.Inflater;

/**
 * Drives libvantrel.so from Java as an application does. Each check throws
 * on failure; the program prints one line per failed check and a closing
 * "N passed, N failed" line, and exits non-zero when any check failed.
 */
public final class VantrelJavaTest {
    interface Check {
        void run() throws Exception;
    }

    private static final class Named {
        final String name;
        final Check check;

        Named(String name, Check check) {
            this.name = name;
            this.check = check;
        }
    }

    static void expect(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }

    static Vantrel.VantrelConfig config(Path dir, String prefix, int level) {
        Vantrel.VantrelConfig c = new Vantrel.VantrelConfig();
        c.level = level;
        c.mode = 1; // synchronous: every line lands in a plain block, readable as it stands
        c.logdir = dir.toString();
        c.nameprefix = prefix;
        c.pubkey = "";
        c.compressmode = 0;
        c.compresslevel = 6;
        c.cachedir = "";
        c.cachedays = 0;
        return c;
    }

    static void write2(long handle, int level, String text) {
        Vantrel.logWrite2(handle, level, "JavaTest", "VantrelJavaTest.java", "write2", 7,
                1234, 5678L, 5678L, text);
    }

    /** The day's log file of the prefix (exactly one), as text byte for byte. */
    static String logFileText(Path dir, String prefix) throws IOException {
        List<Path> files;
        try (Stream<Path> listing = Files.list(dir)) {
            files = listing
                    .filter(p -> p.getFileName().toString().matches(prefix + "_\\d{8}\\.vexa"))
                    .collect(Collectors.toList());
        }
        expect(files.size() == 1, "one log file of " + prefix + " in " + dir + ": " + files);
        return new String(Files.readAllBytes(files.get(0)), StandardCharsets.ISO_8859_1);
    }

    /** One block of a log file: its magic and its text (deflate payloads inflated). */
    static final class Block {
        final int magic;
        final String text;

        Block(int magic, String text) {
            this.magic = magic;
            this.text = text;
        }
    }

    /** The blocks of a log file whose blocks carry no key: plain or raw deflate. */
    static List<Block> blocks(Path file) throws Exception {
        byte[] bytes = Files.readAllBytes(file);
        List<Block> blocks = new ArrayList<>();
        int at = 0;
        while (at < bytes.length) {
            expect(at + 74 <= bytes.length, "a whole header at " + at + " of " + file);
            int magic = bytes[at];
            long length = (bytes[at + 5] & 0xFFL) | (bytes[at + 6] & 0xFFL) << 8
                    | (bytes[at + 7] & 0xFFL) << 16 | (bytes[at + 8] & 0xFFL) << 24;
            expect(magic >= 6 && magic <= 13 && at + 74 + length <= bytes.length,
                    "a block at " + at + " of " + file);
            byte[] payload = Arrays.copyOfRange(bytes, at + 73, at + 73 + (int) length);
            if (magic == 9) {
                Inflater inflater = new Inflater(true);
                inflater.setInput(payload);
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                byte[] chunk = new byte[4096];
                for (int n; (n = inflater.inflate(chunk)) > 0; ) {
                    out.write(chunk, 0, n);
                }
                inflater.end();
                payload = out.toByteArray();
            }
            blocks.add(new Block(magic, new String(payload, StandardCharsets.ISO_8859_1)));
            at += 74 + (int) length;
        }
        return blocks;
    }

    /** The magic of the block whose text holds needle, in the files whose names match, or -1. */
    static int magicOf(Path dir, String pattern, String needle) throws Exception {
        List<Path> files;
        try (Stream<Path> listing = Files.list(dir)) {
            files = listing.filter(p -> p.getFileName().toString().matches(pattern))
                    .collect(Collectors.toList());
        }
        for (Path file : files) {
            for (Block b : blocks(file)) {
                if (b.text.contains(needle)) {
                    return b.magic;
                }
            }
        }
        return -1;
    }

    static void removeTree(Path root) throws IOException {
        try (Stream<Path> walk = Files.walk(root)) {
            for (Path p : walk.sorted(Comparator.reverseOrder()).collect(Collectors.toList())) {
                Files.delete(p);
            }
        }
    }

    interface DirCheck {
        void run(Path dir) throws Exception;
    }

    static Check inTempDir(DirCheck body) {
        return () -> {
            Path dir = Files.createTempDirectory("vantrel_java_test");
            try {
                body.run(dir);
            } finally {
                removeTree(dir);
            }
        };
    }

    static List<Named> checks() {
        List<Named> checks = new ArrayList<>();
        checks.add(new Named("library loads and accepts the runtime's JNI version", () -> {
            // Initialising the class runs System.loadLibrary, which fails when
            // JNI_OnLoad answers a version the runtime does not support.
            Class.forName("com.halvorn.zetvantrel.log.Vantrel", true,
                    VantrelJavaTest.class.getClassLoader());
        }));
        checks.add(new Named("negative handles do nothing", () -> {
            for (long h : new long[] {-1L, -2L, Long.MIN_VALUE}) {
                expect(Vantrel.getLogLevel(h) == 6, "getLogLevel(" + h + ") is 6");
                Vantrel.setLogLevel(h, 0);
                Vantrel.setAppenderMode(h, 1);
                Vantrel.setConsoleLogOpen(h, true);
                Vantrel.setMaxFileSize(h, 1L);
                Vantrel.setMaxAliveTime(h, 86400L);
                Vantrel.appenderFlush(h, true);
                write2(h, 5, "negative handle record");
            }
            expect(Vantrel.getLogLevel(0) == 6, "the process level is untouched");
        }));
        checks.add(new Named("null arguments and unknown names", () -> {
            expect(Vantrel.newLogInstance(null) == -1, "newLogInstance(null) is -1");
            Vantrel.appenderOpen(null);
            Vantrel.logWrite(null, "text");
            Vantrel.logWrite(new Vantrel.VantrelLoggerInfo(), null);
            expect(Vantrel.getLogInstance(null) == -1, "getLogInstance(null) is -1");
            expect(Vantrel.getLogInstance("never_registered") == -1, "unknown name is -1");
            Vantrel.releaseLogInstance(null);
            Vantrel.releaseLogInstance("never_registered");
        }));
        checks.add(new Named("handle 0 is the process-wide level", () -> {
            Vantrel.setLogLevel(0, 3);
            int got = Vantrel.getLogLevel(0);
            Vantrel.setLogLevel(0, 6);
            expect(got == 3, "getLogLevel(0) after setLogLevel(0, 3): " + got);
        }));
        checks.add(new Named("records reach the default appender's file", inTempDir(dir -> {
            Vantrel.appenderOpen(config(dir, "javadef", 2));
            expect(Vantrel.getLogLevel(0) == 2, "the settings' level is the process level");
            Vantrel.VantrelLoggerInfo info = new Vantrel.VantrelLoggerInfo();
            info.level = 4;
            info.tag = "JavaTag";
            info.filename = "VantrelJavaTest.java";
            info.funcname = "check";
            info.line = 99;
            info.pid = (1L << 32) + 5;
            info.tid = 65536 + 1000;
            info.maintid = 1000;
            Vantrel.logWrite(info, "java record one");
            write2(0, 3, "java record two");
            write2(0, 1, "refused record");
            write2(-1, 5, "negative handle record");
            Vantrel.appenderFlush(0, true);
            Vantrel.appenderClose();
            Vantrel.setLogLevel(0, 6);

            String text = logFileText(dir, "javadef");
            expect(text.contains("[5, 1000*][JavaTag][VantrelJavaTest.java, check, 99][java record one"),
                    "logWrite's record with its folded ids");
            expect(text.contains("[1234, 5678*][JavaTest][VantrelJavaTest.java, write2, 7][java record two"),
                    "logWrite2's record");
            expect(text.contains("VANTREL appenderOpen success"), "the open notice");
            expect(!text.contains("refused record"), "no record below the level");
            expect(!text.contains("negative handle record"), "no record of a negative handle");
        })));
        checks.add(new Named("named instances: create, find, write, release", inTempDir(dir -> {
            long h = Vantrel.newLogInstance(config(dir, "javainst", 3));
            expect(h > 0, "a handle: " + h);
            expect(Vantrel.getLogInstance("javainst") == h, "found by its name");
            expect(Vantrel.newLogInstance(config(dir, "javainst", 0)) == h, "same name, same handle");
            expect(Vantrel.getLogLevel(h) == 3, "the first level is kept");
            Vantrel.VantrelConfig empty = config(dir, "", 2);
            expect(Vantrel.newLogInstance(empty) == -1, "an empty name is refused");

            write2(h, 2, "instance refused");
            Vantrel.setLogLevel(h, 2);
            expect(Vantrel.getLogLevel(h) == 2, "the level set");
            expect(Vantrel.getLogLevel(0) == 6, "the process level stays");
            write2(h, 2, "instance record");
            write2(0, 5, "default record");
            // Asynchronous from here: records go into compressed blocks.
            Vantrel.setAppenderMode(h, 0);
            write2(h, 2, "compressed record");
            Vantrel.appenderFlush(h, true);
            // Past a maximum size of 1 byte the day's file is full: the next block
            // goes to a file with an index.
            Vantrel.setMaxFileSize(h, 1L);
            write2(h, 2, "record past the size");
            Vantrel.releaseLogInstance("javainst");
            expect(Vantrel.getLogInstance("javainst") == -1, "gone after release");

            String text = logFileText(dir, "javainst");
            expect(text.contains("[JavaTest][VantrelJavaTest.java, write2, 7][instance record"),
                    "the instance's record");
            expect(!text.contains("instance refused"), "no record below the instance level");
            expect(!text.contains("default record"), "no record of the default logger");
            String dayFile = "javainst_\\d{8}\\.vexa";
            String anyFile = "javainst_\\d{8}(_\\d+)?\\.vexa";
            String indexedFile = "javainst_\\d{8}_\\d+\\.vexa";
            expect(magicOf(dir, dayFile, "][instance record") == 8,
                    "the synchronous record in a plain block");
            expect(magicOf(dir, anyFile, "][compressed record") == 9,
                    "after setAppenderMode(h, 0) a deflate block");
            expect(magicOf(dir, indexedFile, "][record past the size") == 9,
                    "after setMaxFileSize(h, 1) a file with an index");
        })));
        return checks;
    }

    public static void main(String[] args) {
        int passed = 0;
        int failed = 0;
        for (Named n : checks()) {
            try {
                n.check.run();
                ++passed;
            } catch (Throwable t) {
                ++failed;
                System.out.println("FAILED: " + n.name + ": " + t);
            }
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
