package com.halvorn.zetvantrel.log;

import java.util.ArrayList;
import java.util.List;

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

    static List<Named> checks() {
        List<Named> checks = new ArrayList<>();
        checks.add(new Named("library loads and accepts the runtime's JNI version", () -> {
            // Initialising the class runs System.loadLibrary, which fails when
            // JNI_OnLoad answers a version the runtime does not support.
            Class.forName("com.halvorn.zetvantrel.log.Vantrel", true,
                    VantrelJavaTest.class.getClassLoader());
        }));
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
