// The Java native methods called as the runtime calls them, with fixture
// objects of other class names than the Java side's: settings and records
// read field by field, instance handles, the bridge's notices, records seen
// through the appender hook and in decoded log files.
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comm/zet_vantrel_log.h"
#include "jvm/support/jni_table_override.h"
#include "jvm/support/jvm_test_base.h"
#include "comm/vantrel_logger_category.h"
#include "log/jni/Java2C_Vantrel.h"
#include "log/src/default_appender.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/console_capture.h"
#include "support/default_appender_access.h"
#include "support/record_capture.h"
#include "support/scoped_level.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

using vantrel_test::AppenderLogDirs;
using vantrel_test::CapturedRecord;
using vantrel_test::ConsoleCapture;
using vantrel_test::DecodedLogBlocks;
using vantrel_test::DecodedLogs;
using vantrel_test::JniTableOverride;
using vantrel_test::JvmTest;
using vantrel_test::RecordCapture;
using vantrel_test::ScopedLevel;

const char kSettingsClass[] = "com/halvorn/zetvantrel/fixtures/SettingsHolder";
// The constructor descriptor behind NewSettings: level and mode, then the directory, name prefix
// and key texts, then the compression mode and the remaining values. The arguments given to
// NewFixture must follow it in order and type, because JNI does not check them against the
// descriptor.
const char kSettingsSig[] =
    "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IILjava/lang/String;I)V";
const char kRecordClass[] = "com/halvorn/zetvantrel/fixtures/RecordHolder";
// Level, then tag, file and function, then an int line and three longs for pid, tid and maintid.
// The ids are 64 bits wide here, which is what lets the tests hand in values that do not fit an
// int.
const char kRecordSig[] = "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IJJJ)V";
// The file as a captured record carries it, with its directories. A formatted line in a log file
// shows just the last part, "Java2C_Vantrel", as the search in
// AppenderOpenWritesToTheDefaultAppender expects.
const char kNoticeFile[] = "log/jni/Java2C_Vantrel";

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The values a test may change before NewSettings turns them into a Java object. The empty logdir
// is no usable default: newLogInstance answers an empty directory with -1, so a test that wants an
// instance has to fill it in.
struct Settings {
  int level = kLevelDebug;
  int mode = kAppenderSync;
  std::string logdir;
  std::string nameprefix = "jni";
  std::string pubkey;
  int compressmode = 0;
};

class JavaNativesTest : public JvmTest {
 protected:
  // Closes the default appender whether or not the test opened or already closed it. The close
  // goes through env_, so it comes before the base class takes its turn.
  void TearDown() override {
    // Nothing may stay open for the next test in this process.
    Java_com_halvorn_zetvantrel_log_Vantrel_appenderClose(env_, nullptr);
    JvmTest::TearDown();
  }

  // Null stays a null reference instead of becoming an empty string, so a test can tell how the
  // natives treat the two.
  jstring Str(const char* text) { return text != nullptr ? env_->NewStringUTF(text) : nullptr; }

  // The texts come from std::string, so a field left empty arrives as an empty Java string and
  // never as null. Tests that need null fields call NewFixture themselves.
  jobject NewSettings(const Settings& s) {
    return vantrel_test::NewFixture(env_, kSettingsClass, kSettingsSig, s.level, s.mode,
                                    Str(s.logdir.c_str()), Str(s.nameprefix.c_str()),
                                    Str(s.pubkey.c_str()),
                                    s.compressmode, 6, Str(""), 0);
  }

  // File, function and line are fixed to "Main.java", "onCreate" and 12, while Write2 uses
  // "onResume" and 34. That difference tells in a decoded log which of the two write methods
  // produced a line.
  jobject NewRecord(jint level, const char* tag, jlong pid, jlong tid, jlong maintid) {
    return vantrel_test::NewFixture(env_, kRecordClass, kRecordSig, level, Str(tag),
                                    Str("Main.java"), Str("onCreate"), jint{12}, pid, tid,
                                    maintid);
  }

  // Gives a positive handle on success and -1 when the settings are refused.
  jlong NewInstance(const Settings& s) {
    return Java_com_halvorn_zetvantrel_log_Vantrel_newLogInstance(env_, nullptr, NewSettings(s));
  }

  // The named instance of s, or the default appender opened with s: its handle.
  jlong OpenHandle(bool named, const Settings& s) {
    // Handle 0 stands for the default appender in the per-handle natives, so a test can run the
    // same steps on either kind of logger with the value returned here.
    if (named) return NewInstance(s);
    Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen(env_, nullptr, NewSettings(s));
    return 0;
  }
  // Releases the instance, or closes the default appender, that OpenHandle opened.
  void CloseHandle(bool named, const Settings& s) {
    // An instance is released by its name and not by its handle, so s must carry the same
    // nameprefix that OpenHandle was given.
    if (named) {
      Java_com_halvorn_zetvantrel_log_Vantrel_releaseLogInstance(env_, nullptr,
                                                                 Str(s.nameprefix.c_str()));
    } else {
      Java_com_halvorn_zetvantrel_log_Vantrel_appenderClose(env_, nullptr);
    }
  }

  // The pid is an int in this call, whereas the record object holds it as a long. Only tid and
  // maintid can therefore carry more than 32 bits on this path.
  void Write2(jlong handle, jint level, const char* tag, jint pid, jlong tid, jlong maintid,
              const char* text) {
    Java_com_halvorn_zetvantrel_log_Vantrel_logWrite2(env_, nullptr, handle, level, Str(tag),
                                                      Str("Main.java"), Str("onResume"), 34, pid,
                                                      tid, maintid, Str(text));
  }
};

// The bridge's own notice: tag, file, function and line as Java never sees them.
void ExpectNotice(const CapturedRecord& r, VantrelLogLevel level, const char* func, int line,
                  const char* text) {
  // The text is added to the level check because that one fails first when the wrong notice was
  // caught. A zero force_console means the notice asks for no special console output.
  EXPECT_EQ(level, r.info.level) << text;
  EXPECT_EQ("vantrel", r.tag);
  EXPECT_EQ(kNoticeFile, r.filename);
  EXPECT_EQ(func, r.funcname);
  EXPECT_EQ(line, r.info.line);
  EXPECT_EQ(0, r.info.force_console);
  EXPECT_EQ(text, r.text);
}

// Each native is called with a null argument at two process levels. The notices are of error
// level, so exactly one record must appear at kLevelError and none at kLevelFatal. The numbers 46,
// 115 and 173 are positions in the bridge's source and have to be updated when code above those
// notices moves.
TEST_F(JavaNativesTest, NullArgumentNoticesFollowTheProcessLevel) {
  struct Case {
    const char* func;
    int line;
    const char* text;
    // A plain function pointer, so the lambdas below cannot capture anything. The test's env_ is
    // handed in as the argument instead.
    void (*call)(JNIEnv*);
  } cases[] = {
      {"Java_com_halvorn_zetvantrel_log_Vantrel_newLogInstance", 46, "logconfig is null",
       [](JNIEnv* env) {
         EXPECT_EQ(-1, Java_com_halvorn_zetvantrel_log_Vantrel_newLogInstance(env, nullptr,
                                                                              nullptr));
       }},
      {"Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen", 115, "logconfig is null",
       [](JNIEnv* env) {
         Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen(env, nullptr, nullptr);
       }},
      {"Java_com_halvorn_zetvantrel_log_Vantrel_logWrite", 173, "loginfo or log is null",
       [](JNIEnv* env) {
         Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(env, nullptr, nullptr,
                                                          env->NewStringUTF("text"));
       }},
  };
  for (const Case& c : cases) {
    for (VantrelLogLevel level : {kLevelError, kLevelFatal}) {
      // Level and capture are made anew in each round and are in place before the call, so the
      // records counted afterwards belong to this one call.
      ScopedLevel scoped(level);
      RecordCapture records;
      c.call(env_);
      std::vector<CapturedRecord> got = records.Records();
      if (level == kLevelFatal) {
        EXPECT_TRUE(got.empty()) << c.func;
        continue;
      }
      ASSERT_EQ(1u, got.size()) << c.func;
      ExpectNotice(got[0], kLevelError, c.func, c.line, c.text);
    }
  }
  // A record object without a text is refused the same way.
  ScopedLevel scoped(kLevelVerbose);
  // A new capture for the last part; those of the loop ended with their rounds. The record is
  // valid this time and just the text is null, which must lead to the same notice.
  RecordCapture records;
  Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(env_, nullptr, NewRecord(2, "t", 1, 1, 1),
                                                   nullptr);
  ASSERT_EQ(1u, records.Records().size());
  EXPECT_EQ("loginfo or log is null", records.Records()[0].text);
}

// Directory and name prefix are each tried as empty and as null while the other one is usable, so
// every refusal has a single cause.
TEST_F(JavaNativesTest, NewLogInstanceRefusesMissingNamesAndDirectories) {
  AppenderLogDirs dirs;
  struct Case {
    // The text "<dir>" is a marker that the loop replaces with the test's real directory. Other
    // values, null included, are passed on as they stand.
    const char* logdir;
    const char* nameprefix;
  } cases[] = {{"", "jni"}, {nullptr, "jni"}, {"<dir>", ""}, {"<dir>", nullptr}};
  for (const Case& c : cases) {
    // Built directly and not through NewSettings, because the std::string members of Settings
    // cannot hold a null.
    jobject settings = vantrel_test::NewFixture(
        env_, kSettingsClass, kSettingsSig, 2, 1,
        c.logdir != nullptr && std::string(c.logdir) == "<dir>" ? Str(dirs.log_dir().c_str())
                                                               : Str(c.logdir),
        Str(c.nameprefix), Str(""), 0, 6, Str(""), 0);
    EXPECT_EQ(-1, Java_com_halvorn_zetvantrel_log_Vantrel_newLogInstance(env_, nullptr, settings))
        << (c.logdir ? c.logdir : "null") << " / " << (c.nameprefix ? c.nameprefix : "null");
  }
  // Two of the refused settings used the name "jni". A refusal must leave nothing registered under
  // it.
  EXPECT_EQ(-1, Java_com_halvorn_zetvantrel_log_Vantrel_getLogInstance(env_, nullptr, Str("jni")));
}

// A class lacking one field: the fields before it are read, but the pending
// error empties every text, so no instance is made and Java gets the error.
TEST_F(JavaNativesTest, SettingsWithoutAFieldMakeNoInstance) {
  AppenderLogDirs dirs;
  jobject settings = vantrel_test::NewFixture(
      env_, "com/halvorn/zetvantrel/fixtures/SettingsWithoutCachedays",
      "(Ljava/lang/String;Ljava/lang/String;)V", Str(dirs.log_dir().c_str()), Str("partial"));
  RecordCapture records;  // keeps the failed field look-up out of the console
  EXPECT_EQ(-1, Java_com_halvorn_zetvantrel_log_Vantrel_newLogInstance(env_, nullptr, settings));
  // The error is described while it is still pending, since clearing it first would lose the class
  // name and message checked below.
  auto pending = vantrel_test::DescribePending(env_);
  EXPECT_EQ("java.lang.UnsatisfiedLinkError", pending.class_name);
  EXPECT_TRUE(Contains(pending.message, "cachedays")) << pending.message;
  // Must come before the next look-up: creating a Java string or calling most other JNI functions
  // with an exception pending is not allowed.
  env_->ExceptionClear();
  EXPECT_EQ(-1,
            Java_com_halvorn_zetvantrel_log_Vantrel_getLogInstance(env_, nullptr, Str("partial")));
}

// Follows one instance from creation through a second request for its name, filtering and a level
// change to its release, and reads the file only after that release.
TEST_F(JavaNativesTest, NamedInstanceLifecycleAndItsRecords) {
  AppenderLogDirs dirs;
  Settings s;
  s.logdir = dirs.log_dir();
  s.nameprefix = "named";
  s.level = kLevelWarn;
  jlong handle = NewInstance(s);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(handle,
            Java_com_halvorn_zetvantrel_log_Vantrel_getLogInstance(env_, nullptr, Str("named")));

  // The same name again: the same instance, its first level kept.
  Settings again = s;
  again.level = kLevelVerbose;
  // The repeated request asks for kLevelVerbose, yet the handle is the same and the level stays
  // kLevelWarn. Settings given for an existing name do not alter the instance.
  EXPECT_EQ(handle, NewInstance(again));
  EXPECT_EQ(kLevelWarn, Java_com_halvorn_zetvantrel_log_Vantrel_getLogLevel(env_, nullptr, handle));

  // The instance's level filters, not the process-wide one.
  ScopedLevel process(kLevelVerbose);
  // The id 65536 + 1000 is folded to 1000. Both thread ids are equal here, so the line is expected
  // to show "1000*", the star marking the main thread.
  Write2(handle, kLevelInfo, "inst", 77, 65536 + 1000, 65536 + 1000, "below the instance level");
  Write2(handle, kLevelError, "inst", 77, 65536 + 1000, 65536 + 1000, "into the instance");
  Java_com_halvorn_zetvantrel_log_Vantrel_setLogLevel(env_, nullptr, handle, kLevelInfo);
  EXPECT_EQ(kLevelInfo, Java_com_halvorn_zetvantrel_log_Vantrel_getLogLevel(env_, nullptr, handle));
  // Lowering the instance's level must not have touched the process-wide one.
  EXPECT_EQ(kLevelVerbose, zet_vantrel_Level());
  // The same level that was filtered out before now passes. The ids 3 and 4 differ, so this line
  // shows "[77, 3]" without a star.
  Write2(handle, kLevelInfo, "inst", 77, 3, 4, "after lowering");

  Java_com_halvorn_zetvantrel_log_Vantrel_releaseLogInstance(env_, nullptr, Str("named"));
  EXPECT_EQ(-1,
            Java_com_halvorn_zetvantrel_log_Vantrel_getLogInstance(env_, nullptr, Str("named")));

  std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_FALSE(Contains(text, "below the instance level"));
  EXPECT_TRUE(Contains(text, "[E]")) << text;
  EXPECT_TRUE(Contains(text, "[77, 1000*][inst][Main.java, onResume, 34][into the instance"))
      << text;
  EXPECT_TRUE(Contains(text, "[77, 3][inst][Main.java, onResume, 34][after lowering")) << text;
  EXPECT_FALSE(Contains(text, "<undecodable")) << text;
}

// The value -1 is also what newLogInstance and getLogInstance return on failure, so a caller that
// keeps such a result ends up here with it. Nothing may happen for these handles, and they must
// not be mistaken for handle 0 either.
TEST_F(JavaNativesTest, NegativeHandlesAreIgnored) {
  ScopedLevel process(kLevelWarn);
  RecordCapture records;
  for (jlong handle : {jlong{-1}, jlong{-2}, INT64_MIN}) {
    // Taken as an address, any of these would be dereferenced.
    EXPECT_EQ(kLevelNone, Java_com_halvorn_zetvantrel_log_Vantrel_getLogLevel(env_, nullptr, handle));
    Java_com_halvorn_zetvantrel_log_Vantrel_setLogLevel(env_, nullptr, handle, kLevelVerbose);
    Java_com_halvorn_zetvantrel_log_Vantrel_setAppenderMode(env_, nullptr, handle, kAppenderSync);
    Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen(env_, nullptr, handle, JNI_TRUE);
    Java_com_halvorn_zetvantrel_log_Vantrel_setMaxFileSize(env_, nullptr, handle, 1);
    Java_com_halvorn_zetvantrel_log_Vantrel_setMaxAliveTime(env_, nullptr, handle, 86400);
    Java_com_halvorn_zetvantrel_log_Vantrel_appenderFlush(env_, nullptr, handle, JNI_TRUE);
    // A fatal record passes the process level of kLevelWarn, so its absence below can only come
    // from the handle being refused.
    Write2(handle, kLevelFatal, "neg", 1, 1, 1, "negative handle");
  }
  // The loop asked for kLevelVerbose three times. An unchanged level shows that a negative handle
  // does not fall back to the process-wide setting.
  EXPECT_EQ(kLevelWarn, zet_vantrel_Level());
  EXPECT_TRUE(records.Records().empty());
  EXPECT_FALSE(env_->ExceptionCheck());
}

// For handle 0 both the getter and the setter work on the level that zet_vantrel_Level reports,
// without any appender being opened first.
TEST_F(JavaNativesTest, HandleZeroIsTheProcessLevel) {
  ScopedLevel process(kLevelWarn);
  EXPECT_EQ(kLevelWarn, Java_com_halvorn_zetvantrel_log_Vantrel_getLogLevel(env_, nullptr, 0));
  Java_com_halvorn_zetvantrel_log_Vantrel_setLogLevel(env_, nullptr, 0, kLevelDebug);
  EXPECT_EQ(kLevelDebug, zet_vantrel_Level());
}

// The pid is cut to its low 32 bits: (1 << 32) + 5 becomes 5 and 0x80000000 becomes INT32_MIN. The
// thread ids in the table agree with (id & 0xFFFF) ^ (id >> 32): 65536 + 1000 gives 1000, (1 <<
// 32) + 2 gives 2 ^ 1 = 3, and -1 gives -65536.
TEST_F(JavaNativesTest, LogWriteFoldsIdsAndKeepsTheRecordFields) {
  struct Case {
    jlong pid, tid, maintid;
    intmax_t want_pid, want_tid, want_maintid;
  } cases[] = {
      // All -1 is not the "fill in" request once folded: the ids stay as given.
      {-1, -1, -1, -1, -65536, -65536},
      {(jlong{1} << 32) + 5, 65536 + 1000, 1000, 5, 1000, 1000},
      {42, (jlong{1} << 32) + 2, 65536, 42, 3, 0},
      {0x80000000LL, 7, 7, INT32_MIN, 7, 7},
  };
  ScopedLevel process(kLevelInfo);
  for (const Case& c : cases) {
    RecordCapture records;
    Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(
        env_, nullptr, NewRecord(kLevelWarn, "JavaTag", c.pid, c.tid, c.maintid), Str("hello"));
    std::vector<CapturedRecord> got = records.Records();
    ASSERT_EQ(1u, got.size()) << c.pid;
    const CapturedRecord& r = got[0];
    EXPECT_EQ(c.want_pid, r.info.pid) << c.pid;
    EXPECT_EQ(c.want_tid, r.info.tid) << c.tid;
    EXPECT_EQ(c.want_maintid, r.info.maintid) << c.maintid;
    EXPECT_EQ(kLevelWarn, r.info.level);
    EXPECT_EQ("JavaTag", r.tag);
    EXPECT_EQ("Main.java", r.filename);
    EXPECT_EQ("onCreate", r.funcname);
    EXPECT_EQ(12, r.info.line);
    EXPECT_EQ(0, r.info.force_console);
    // The Java record has no time field, so a non-zero time shows that the native side filled it
    // in.
    EXPECT_NE(0, r.info.timestamp.tv_sec);
    EXPECT_EQ("hello", r.text);
  }
}

TEST_F(JavaNativesTest, LogWriteNullTagStaysNull) {
  ScopedLevel process(kLevelInfo);
  RecordCapture records;
  Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(
      env_, nullptr, NewRecord(kLevelInfo, nullptr, 1, 2, 2), Str("no tag"));
  ASSERT_EQ(1u, records.Records().size());
  // Looks at the raw pointer, because the copied tag is a string and could not tell null from
  // empty. This path keeps the null, while logWrite2 turns it into an empty tag.
  EXPECT_EQ(nullptr, records.Records()[0].info.tag);
  EXPECT_EQ("no tag", records.Records()[0].text);
}

// The level decides before anything else is read: a record class with only
// a level is refused quietly below the process level, and above it the
// missing fields surface (texts gone, the flat interface's null-text record).
TEST_F(JavaNativesTest, LogWriteTestsTheLevelBeforeReadingTheRest) {
  // The object is made by hand because its class takes nothing but a level. Any attempt to read
  // another field from it leaves an error pending, which is how the test sees how far logWrite
  // went.
  jclass clazz = env_->FindClass("com/halvorn/zetvantrel/fixtures/LevelOnlyRecord");
  ASSERT_NE(nullptr, clazz);
  jmethodID init = env_->GetMethodID(clazz, "<init>", "(I)V");
  ScopedLevel process(kLevelWarn);

  RecordCapture records;
  // Info is below the process level of warn. No pending error afterwards proves that none of the
  // absent fields was asked for.
  Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(env_, nullptr,
                                                   env_->NewObject(clazz, init, kLevelInfo),
                                                   Str("refused"));
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_TRUE(records.Records().empty());

  Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(env_, nullptr,
                                                   env_->NewObject(clazz, init, kLevelWarn),
                                                   Str("passed"));
  EXPECT_EQ("java.lang.UnsatisfiedLinkError", vantrel_test::DescribePending(env_).class_name);
  env_->ExceptionClear();
  // Picks the record by its text, since the failed field look-ups may be captured as records as
  // well. The one searched for comes out fatal and with a null tag, although the Java record said
  // warn.
  std::vector<CapturedRecord> written = records.Matching("NULL == _log");
  ASSERT_EQ(1u, written.size());
  EXPECT_EQ(kLevelFatal, written[0].info.level);
  EXPECT_EQ(nullptr, written[0].info.tag);
  EXPECT_TRUE(records.Matching("passed").empty());
}

// Covers a full record, a null tag, a null text and a record below the level. A null text becomes
// "NULL == log" at the caller's own level, unlike logWrite's path with its fatal "NULL == _log".
TEST_F(JavaNativesTest, LogWrite2ToTheDefaultLogger) {
  struct Case {
    jint level;
    const char* tag;
    const char* text;
    bool written;
    const char* want_tag;
    const char* want_text;
  } cases[] = {
      {kLevelWarn, "T", "plain", true, "T", "plain"},
      {kLevelWarn, nullptr, "no tag", true, "", "no tag"},
      {kLevelInfo, "T", nullptr, true, "T", "NULL == log"},  // keeps its level
      {kLevelDebug, "T", "below the level", false, "", ""},
  };
  ScopedLevel process(kLevelInfo);
  for (const Case& c : cases) {
    RecordCapture records;
    // The thread id has 5 in its upper half and 0x10009 in its lower one. Bit 16 is dropped and
    // the halves are combined to 9 ^ 5 = 12, while the main thread id 9 stays as it is. The
    // negative pid must come through with its sign.
    Write2(0, c.level, c.tag, -3, (jlong{5} << 32) | 0x10009, 9, c.text);
    std::vector<CapturedRecord> got = records.Records();
    if (!c.written) {
      EXPECT_TRUE(got.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(1u, got.size()) << c.want_text;
    const CapturedRecord& r = got[0];
    EXPECT_EQ(c.level, r.info.level) << c.want_text;
    ASSERT_NE(nullptr, r.info.tag);  // never null from this path
    EXPECT_EQ(c.want_tag, r.tag);
    EXPECT_EQ(c.want_text, r.text);
    EXPECT_EQ(-3, r.info.pid);
    EXPECT_EQ(9 ^ 5, r.info.tid);
    EXPECT_EQ(9, r.info.maintid);
    EXPECT_EQ("onResume", r.funcname);
    EXPECT_EQ(34, r.info.line);
    EXPECT_EQ(0, r.info.force_console);
  }
}

// When the runtime cannot give a string's characters it leaves an
// OutOfMemoryError pending; no JNI call may follow, so the other strings of
// the record are not asked for and the record goes out with fallbacks.
int g_utf_calls = 0;
// The counters are globals because entries of the JNI function table are plain functions with
// nowhere to keep state. The test resets both before its call.
int g_utf_releases = 0;
// Takes the place of the table's GetStringUTFChars: it counts the request, leaves an
// OutOfMemoryError pending and returns null, as the runtime does when it has no memory for the
// characters.
const char* JNICALL FailingGetStringUTFChars(JNIEnv* env, jstring, jboolean*) {
  ++g_utf_calls;
  env->ThrowNew(env->FindClass("java/lang/OutOfMemoryError"), "no characters");
  return nullptr;
}
void JNICALL CountingReleaseStringUTFChars(JNIEnv* env, jstring str, const char* chars) {
  ++g_utf_releases;
  // Passes the call on to the real function, so characters that were obtained would still be given
  // back while they are being counted.
  JniTableOverride::Original().ReleaseStringUTFChars(env, str, chars);
}

TEST_F(JavaNativesTest, LogWrite2StopsAskingForCharactersAfterAFailure) {
  ScopedLevel process(kLevelInfo);
  RecordCapture records;
  // The strings are created before the table is changed, so the failure can only strike when the
  // native method asks for their characters.
  jstring tag = Str("T"), file = Str("F"), func = Str("G"), text = Str("lost");
  g_utf_calls = g_utf_releases = 0;
  {
    // The changed table is limited to this block and thus to the one native call; the checks that
    // follow use JNI themselves.
    JniTableOverride table(env_);
    table.Table().GetStringUTFChars = &FailingGetStringUTFChars;
    table.Table().ReleaseStringUTFChars = &CountingReleaseStringUTFChars;
    Java_com_halvorn_zetvantrel_log_Vantrel_logWrite2(env_, nullptr, 0, kLevelWarn, tag, file,
                                                      func, 1, 1, 1, 1, text);
  }
  // Four strings were passed but just one was asked for. Since that request gave no characters,
  // there is nothing to release, and any release would be of a null pointer.
  EXPECT_EQ(1, g_utf_calls);
  EXPECT_EQ(0, g_utf_releases);
  EXPECT_EQ("java.lang.OutOfMemoryError", vantrel_test::DescribePending(env_).class_name);
  env_->ExceptionClear();
  ASSERT_EQ(1u, records.Records().size());
  EXPECT_EQ("", records.Records()[0].tag);
  EXPECT_EQ("NULL == log", records.Records()[0].text);
}

// The default appender opened from Java settings: records of both write
// methods reach its file, the success notice only when level 2 passes. In
// the mode without a writer thread the synchronous flush alone writes them.
TEST_F(JavaNativesTest, AppenderOpenWritesToTheDefaultAppender) {
  // The mode value in which no writer thread runs, so records stay collected until somebody
  // flushes.
  constexpr int kCollectOnly = 2;
  struct Case {
    int level;
    int mode;
    int compressmode;
    bool notice;
  } cases[] = {
      {kLevelInfo, kAppenderSync, 0, true},
      {kLevelWarn, kAppenderSync, 0, false},
      {kLevelDebug, kAppenderAsync, 1, true},
      {kLevelWarn, kAppenderAsync, 0, false},
      {kLevelInfo, kCollectOnly, 0, true},
      {kLevelWarn, kCollectOnly, 1, false},
  };
  for (const Case& c : cases) {
    AppenderLogDirs dirs;
    Settings s;
    s.level = c.level;
    s.mode = c.mode;
    s.compressmode = c.compressmode;
    s.logdir = dirs.log_dir();
    s.nameprefix = "deflt";
    Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen(env_, nullptr, NewSettings(s));
    // Opening the default appender also makes the level of its settings the process-wide one.
    EXPECT_EQ(c.level, zet_vantrel_Level());
    Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(
        env_, nullptr, NewRecord(kLevelError, "rec", 5, 6, 6), Str("through logWrite"));
    // The thread ids 6 and 7 differ, so the line reads "[5, 6]". The record before it has 6 twice
    // and would carry a star, which is why its search text below starts only at the tag.
    Write2(0, kLevelError, "rec", 5, 6, 7, "through logWrite2");
    Java_com_halvorn_zetvantrel_log_Vantrel_appenderFlush(env_, nullptr, 0, JNI_TRUE);
    std::string what = "level " + std::to_string(c.level) + " mode " + std::to_string(c.mode);
    // Checked before the close, because closing writes out what is left and would hide a flush
    // that did nothing. With a writer thread the check would prove nothing about the flush.
    if (c.mode == kCollectOnly) {
      // No writer thread: only the flush can have written the records.
      EXPECT_TRUE(Contains(DecodedLogs(dirs.log_dir()), "through logWrite2")) << what;
    }
    // After the close nothing is left in the buffer, so the file can be searched for the complete
    // output in all modes.
    Java_com_halvorn_zetvantrel_log_Vantrel_appenderClose(env_, nullptr);

    std::string text = DecodedLogs(dirs.log_dir());
    EXPECT_TRUE(Contains(text, "[rec][Main.java, onCreate, 12][through logWrite")) << what << text;
    EXPECT_TRUE(Contains(text, "[5, 6][rec][Main.java, onResume, 34][through logWrite2")) << what;
    // The notice is an info record and passes the level just set: it is expected for debug and
    // info and absent for warn. The 156 is its position in the bridge's source and moves with that
    // code.
    EXPECT_EQ(c.notice,
              Contains(text, "[vantrel][Java2C_Vantrel, "
                             "Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen, 156]"
                             "[VANTREL appenderOpen success"))
        << what << text;
    EXPECT_FALSE(Contains(text, "<undecodable")) << what << text;

    // The mode and compression fields reached the appender.
    bool any_compressed = false, any_zstd = false;
    for (const VexaBlock& b : DecodedLogBlocks(dirs.log_dir())) {
      any_compressed |= b.compressed;
      // Among the compressed blocks, magics 12 and 13 are the zstd ones, so they separate the two
      // compression modes.
      any_zstd |= b.compressed && (b.magic == 12 || b.magic == 13);
    }
    // Only the synchronous mode stores its blocks uncompressed. The rows with compression mode 1
    // are all of other modes, so the zstd check that follows always has compressed blocks to look
    // at.
    EXPECT_EQ(c.mode != kAppenderSync, any_compressed) << what;
    EXPECT_EQ(c.compressmode == 1, any_zstd) << what;
  }
}

// A key text from Java that cannot be used is announced as one from native
// code is: one error line on the console, one plain notice in the file, and
// the records written unencrypted; for the default appender and an instance.
TEST_F(JavaNativesTest, UnusableKeyFromJavaIsAnnounced) {
  const std::string notice =
      "public key could not be used (not hexadecimal), log blocks are written unencrypted";
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named instance" : "default appender");
    AppenderLogDirs dirs;
    Settings s;
    s.mode = kAppenderAsync;
    s.logdir = dirs.log_dir();
    s.nameprefix = "key";
    // 64 + 64 = 128 characters, the right length for a key, but 'z' is no hex digit. The reason
    // given must therefore be "not hexadecimal" and not one about the length.
    s.pubkey = std::string(64, 'A') + std::string(64, 'z');
    // Capturing starts before the open, since the key is examined there and its error line would
    // otherwise be missed.
    ConsoleCapture console;
    jlong handle = OpenHandle(named, s);
    ASSERT_EQ(named, handle > 0);
    Write2(handle, kLevelError, "k", 1, 2, 2, "written without the key");
    CloseHandle(named, s);

    size_t said = 0;
    for (const vantrel_test::ConsoleLine& line : console.Lines()) {
      if (!Contains(line.text, notice)) continue;
      ++said;
      EXPECT_EQ(ANDROID_LOG_ERROR, line.priority);
    }
    EXPECT_EQ(1u, said);
    size_t notices = 0;
    bool record = false;
    for (const VexaBlock& b : DecodedLogBlocks(dirs.log_dir())) {
      // Adds one for a block whose whole text is the notice and a newline, so the notice has to
      // stand in a block of its own and appear exactly once.
      notices += b.text == notice + "\n";
      record |= Contains(b.text, "written without the key");
      EXPECT_FALSE(b.encrypted);
    }
    EXPECT_EQ(1u, notices);
    EXPECT_TRUE(record);
  }
}

// Each per-handle setter changes what the handle's appender does: its echo,
// the age its deletion scan keeps, its file size split and its mode; for the
// default appender (handle 0) and for an instance.
TEST_F(JavaNativesTest, SettersChangeWhatTheHandlesAppenderDoes) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named instance" : "handle 0");
    AppenderLogDirs dirs;
    Settings s;
    s.logdir = dirs.log_dir();
    s.nameprefix = "setters";
    jlong handle = OpenHandle(named, s);
    ASSERT_EQ(named, handle > 0);
    // A named handle is the address of a VantrelLoggerCategory, and the appender is reached
    // through it. Handle 0 is no address, so the default appender comes from the test access
    // instead.
    VantrelLoggerAppender* appender =
        named ? reinterpret_cast<VantrelLoggerAppender*>(
                    reinterpret_cast<vantrel::comm::VantrelLoggerCategory*>(handle)->GetAppender())
              : DefaultAppenderForTest();
    ASSERT_NE(nullptr, appender);

    {
      ConsoleCapture console;
      Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen(env_, nullptr, handle, JNI_TRUE);
      Write2(handle, kLevelWarn, "c", 1, 1, 1, "echoed record");
      Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen(env_, nullptr, handle, JNI_FALSE);
      Write2(handle, kLevelWarn, "c", 1, 1, 1, "quiet record");
      std::vector<vantrel_test::ConsoleLine> lines = console.Lines();
      // Exactly one line in total: the second record must be silent, and switching the echo must
      // not print anything of its own.
      ASSERT_EQ(1u, lines.size());
      EXPECT_TRUE(Contains(lines[0].text, "echoed record"));
    }

    // A log file two days old: kept while the maximum age is 10 days (86399
    // seconds are refused), deleted by the scan once it is one day.
    const std::string aged = dirs.log_dir() + "/other_20000101.vexa";
    vantrel_test::WriteFileBytes(aged, "old");
    // Both file times go back 2 * 86400 = 172800 seconds, which lies between the one-day limit and
    // the ten days that hold before it. Access and modification time are set alike.
    struct timeval times[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(0, utimes(aged.c_str(), times));
    Java_com_halvorn_zetvantrel_log_Vantrel_setMaxAliveTime(env_, nullptr, handle, 86399);
    // The scan is run directly, so the test need not wait for the appender to start it. The
    // refused 86399 must have left the earlier limit in force.
    AppenderTestAccess::DelTimeoutFile(*appender, dirs.log_dir());
    EXPECT_TRUE(vantrel_test::PathExists(aged));
    Java_com_halvorn_zetvantrel_log_Vantrel_setMaxAliveTime(env_, nullptr, handle, 86400);
    AppenderTestAccess::DelTimeoutFile(*appender, dirs.log_dir());
    EXPECT_FALSE(vantrel_test::PathExists(aged));

    // The day's file holds records: past a maximum size of 1 byte the next
    // name has an index; 0 switches the split off again.
    std::vector<std::string> names;
    Java_com_halvorn_zetvantrel_log_Vantrel_setMaxFileSize(env_, nullptr, handle, 1);
    // Each call appends one name to the vector, so names[0] belongs to the 1-byte limit and
    // names[1] to the limit switched off.
    appender->MakeLogfileName(0, "setters", names);
    Java_com_halvorn_zetvantrel_log_Vantrel_setMaxFileSize(env_, nullptr, handle, 0);
    appender->MakeLogfileName(0, "setters", names);
    ASSERT_EQ(2u, names.size());
    EXPECT_TRUE(Contains(names[0], "_1.vexa")) << names[0];
    EXPECT_FALSE(Contains(names[1], "_1.vexa")) << names[1];

    // Asynchronous from here on: the next record goes into a compressed block.
    Java_com_halvorn_zetvantrel_log_Vantrel_setAppenderMode(env_, nullptr, handle, kAppenderAsync);
    Write2(handle, kLevelWarn, "c", 1, 1, 1, "compressed record");
    CloseHandle(named, s);
    bool compressed = false;
    for (const VexaBlock& b : DecodedLogBlocks(dirs.log_dir())) {
      // Both conditions must hold for the same block. The earlier records were written
      // synchronously and are uncompressed, so they cannot satisfy it.
      compressed |= b.compressed && Contains(b.text, "compressed record");
    }
    EXPECT_TRUE(compressed);
  }
}

TEST_F(JavaNativesTest, ConsoleEchoOnlyWhenSwitchedOn) {
  AppenderLogDirs dirs;
  Settings s;
  s.logdir = dirs.log_dir();
  s.nameprefix = "echo";
  Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen(env_, nullptr, NewSettings(s));
  // Starts after the open, so whatever opening prints is not among the captured lines.
  ConsoleCapture console;
  // Fetches the lines anew on each call, so it can be asked again after further records.
  auto echoed = [&](const std::string& needle) {
    std::vector<vantrel_test::ConsoleLine> lines = console.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const vantrel_test::ConsoleLine& l) { return Contains(l.text, needle); });
  };
  Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen(env_, nullptr, 0, JNI_FALSE);
  Write2(0, kLevelWarn, "c", 1, 1, 1, "quiet record");
  EXPECT_FALSE(echoed("quiet record"));
  Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen(env_, nullptr, 0, 2);  // any non-zero byte
  Write2(0, kLevelWarn, "c", 1, 1, 1, "echoed record");
  // The echo belongs to the appender and not to one write method, so a record written through
  // logWrite has to show up too.
  Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(env_, nullptr,
                                                   NewRecord(kLevelWarn, "c", 1, 1, 1),
                                                   Str("echoed too"));
  EXPECT_TRUE(echoed("echoed record"));
  EXPECT_TRUE(echoed("echoed too"));
  Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen(env_, nullptr, 0, JNI_FALSE);
}

}  // namespace
