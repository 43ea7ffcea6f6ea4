package com.halvorn.zetvantrel.log;

import java.util.ArrayList;
import java.util.List;

/**
 * An application's run, driven from the test that decodes its files: opens
 * the default appender and one named instance (asynchronous, compressed, the
 * named one encrypted with the given server key), writes records from several
 * threads through both, then releases and closes. Each record's text is
 * "<target> t<thread> r<record>" so the reader can check every one.
 *
 * Arguments: root directory, server public key (128 hex digits), threads,
 * records per thread and target.
 */
public final class VantrelJavaThreads {
    static Vantrel.VantrelConfig config(String dir, String prefix, String pubkey, int compress) {
        Vantrel.VantrelConfig c = new Vantrel.VantrelConfig();
        c.level = 0;
        c.mode = 0;
        c.logdir = dir;
        c.nameprefix = prefix;
        c.pubkey = pubkey;
        c.compressmode = compress;
        c.compresslevel = 3;
        c.cachedir = "";
        c.cachedays = 0;
        return c;
    }

    public static void main(String[] args) throws Exception {
        String root = args[0];
        String pubkey = args[1];
        int threads = Integer.parseInt(args[2]);
        int records = Integer.parseInt(args[3]);

        Vantrel.appenderOpen(config(root + "/default", "jdefault", "", 1));
        Vantrel.setLogLevel(0, 0);
        long named = Vantrel.newLogInstance(config(root + "/named", "jnamed", pubkey, 0));
        if (named <= 0) {
            System.err.println("no named instance");
            System.exit(2);
        }

        List<Thread> writers = new ArrayList<>();
        for (int t = 0; t < threads; ++t) {
            final int id = t;
            Thread writer = new Thread(() -> {
                for (int r = 0; r < records; ++r) {
                    Vantrel.logWrite2(0, 2, "JavaThreads", "VantrelJavaThreads.java", "run", 50,
                            1, Thread.currentThread().getId(), 1L, "default t" + id + " r" + r);
                    Vantrel.logWrite2(named, 2, "JavaThreads", "VantrelJavaThreads.java", "run", 52,
                            1, Thread.currentThread().getId(), 1L, "named t" + id + " r" + r);
                }
            });
            writers.add(writer);
            writer.start();
        }
        for (Thread writer : writers) {
            writer.join();
        }

        Vantrel.releaseLogInstance("jnamed");
        Vantrel.appenderClose();
    }
}
