package com.halvorn.zetvantrel.log;

/**
 * The Java face of libvantrel.so. Handles name logger instances: 0 is the
 * default logger, -1 means none, and every method given a negative handle
 * does nothing (getLogLevel then answers 6). Any thread may call any method.
 */
public class Vantrel {
    static {
        System.loadLibrary("vantrel");
    }

    /** Settings of one appender, read field by field by the library. */
    public static class VantrelConfig {
        public int level;
        public int mode;
        public String logdir;
        public String nameprefix;
        public String pubkey;
        public int compressmode;
        public int compresslevel;
        public String cachedir;
        public int cachedays;
    }

    /** Header of one record written with logWrite. */
    public static class VantrelLoggerInfo {
        public int level;
        public String tag;
        public String filename;
        public String funcname;
        public int line;
        public long pid;
        public long tid;
        public long maintid;
    }

    public static native long newLogInstance(VantrelConfig logConfig);

    public static native long getLogInstance(String nameprefix);

    public static native void releaseLogInstance(String nameprefix);

    public static native void appenderOpen(VantrelConfig logConfig);

    public static native void appenderClose();

    public static native void appenderFlush(long logInstancePtr, boolean isSync);

    public static native void logWrite(VantrelLoggerInfo logInfo, String log);

    public static native void logWrite2(long logInstancePtr, int level, String tag, String filename,
            String funcname, int line, int pid, long tid, long maintid, String log);

    public static native int getLogLevel(long logInstancePtr);

    public static native void setLogLevel(long logInstancePtr, int logLevel);

    public static native void setAppenderMode(long logInstancePtr, int mode);

    public static native void setConsoleLogOpen(long logInstancePtr, boolean isOpen);

    public static native void setMaxFileSize(long logInstancePtr, long bytes);

    public static native void setMaxAliveTime(long logInstancePtr, long aliveSeconds);
}
