// Reading Java fields by name and type, field-id look-up with its
// UnsatisfiedLinkError, string views, and the load-time method table,
// against a real Java VM.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "comm/jni/util/comm_function.h"
#include "comm/jni/util/scoped_jstring.h"
#include "comm/jni/util/var_cache.h"
#include "jvm/support/jni_table_override.h"
#include "jvm/support/jvm_test_base.h"
#include "support/record_capture.h"
#include "support/report_expectations.h"

namespace {

using vantrel_test::ExpectedReport;
using vantrel_test::JniTableOverride;
using vantrel_test::JvmTest;
using vantrel_test::RecordCapture;

const char kFieldHolder[] = "com/halvorn/zetvantrel/fixtures/FieldHolder";

// Clears the whole union, not just one member, because the tests compare jvalues byte by byte and
// stray bytes would make equal values differ.
jvalue Zero() {
  jvalue v;
  memset(&v, 0, sizeof(v));
  return v;
}

// Looks at all the bytes, so a value left behind in any member counts as non-zero, even where a
// narrower member reads as zero.
bool IsZero(const jvalue& v) {
  jvalue zero = Zero();
  return memcmp(&zero, &v, sizeof(v)) == 0;
}

class JniFieldTest : public JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before env_ is used.
    if (HasFatalFailure()) return;
    holder_ = vantrel_test::NewFixture(env_, kFieldHolder, "()V");
    ASSERT_NE(nullptr, holder_);
  }
  jobject holder_ = nullptr;
};

TEST_F(JniFieldTest, PrimitiveFieldsFillOnlyTheirMember) {
  struct Case {
    const char* name;
    const char* sig;
    jvalue expected;
  };
  // Each row starts from all zero bytes and then gets one member set below, so the expected value
  // also fixes the bytes that member doesn't cover.
  Case cases[] = {
      {"z", "Z", Zero()}, {"b", "B", Zero()}, {"c", "C", Zero()}, {"s", "S", Zero()},
      {"i", "I", Zero()}, {"j", "J", Zero()}, {"f", "F", Zero()}, {"d", "D", Zero()},
  };
  cases[0].expected.z = JNI_TRUE;
  cases[1].expected.b = -1;
  cases[2].expected.c = 0x00e9;
  cases[3].expected.s = -2;
  cases[4].expected.i = -1;  // low four bytes all ones, the upper four zero
  cases[5].expected.j = -3;
  // 1.5 and -2.25 have exact binary forms, so comparing their bytes is reliable.
  cases[6].expected.f = 1.5f;
  cases[7].expected.d = -2.25;

  RecordCapture records;
  for (const Case& c : cases) {
    jvalue got = JNU_GetField(env_, holder_, c.name, c.sig);
    // Comparing the full union catches what reading one member would miss, such as an int of -1
    // sign-extended into the upper four bytes.
    EXPECT_EQ(0, memcmp(&c.expected, &got, sizeof(jvalue))) << c.name << " " << c.sig;
    EXPECT_FALSE(env_->ExceptionCheck()) << c.name;
  }
  EXPECT_TRUE(records.Records().empty());
}

TEST_F(JniFieldTest, ObjectFieldsComeBackAsReferences) {
  jvalue str = JNU_GetField(env_, holder_, "str", "Ljava/lang/String;");
  ASSERT_NE(nullptr, str.l);
  ScopedJstring chars(env_, static_cast<jstring>(str.l));
  EXPECT_STREQ("h\xc3\xa9llo", chars.GetChars());

  jvalue arr = JNU_GetField(env_, holder_, "arr", "[I");
  ASSERT_NE(nullptr, arr.l);
  EXPECT_EQ(1, env_->GetArrayLength(static_cast<jarray>(arr.l)));

  jvalue nothing = JNU_GetField(env_, holder_, "nothing", "Ljava/lang/String;");
  // A null field and a failed read both give a null reference; the absence of a pending exception
  // tells them apart.
  EXPECT_EQ(nullptr, nothing.l);
  EXPECT_FALSE(env_->ExceptionCheck());
}

TEST_F(JniFieldTest, MissingFieldRaisesUnsatisfiedLinkErrorNamingIt) {
  struct Case {
    const char* name;
    const char* sig;
  } cases[] = {
      {"level", "I"},  // the field exists, but as a long
      {"absent", "J"},
      {"i", "Ljava/lang/String;"},
  };
  for (const Case& c : cases) {
    RecordCapture records;
    // The same text is expected twice: as the Java error's message and after the assertion in the
    // log record. For the first row it is "field:level, sig:I".
    std::string detail = std::string("field:") + c.name + ", sig:" + c.sig;

    jvalue got = JNU_GetField(env_, holder_, c.name, c.sig);
    EXPECT_TRUE(IsZero(got)) << detail;
    // Describing the error leaves it pending, which the second read below depends on.
    auto pending = vantrel_test::DescribePending(env_);
    EXPECT_EQ("java.lang.UnsatisfiedLinkError", pending.class_name) << detail;
    EXPECT_EQ(detail, pending.message);

    vantrel_test::ExpectReports(records, {{"[ASSERT(fid != NULL)]" + detail, 420}}, "GetFieldId",
                                "comm/jni/util/var_cache");

    // The rest of the native call reads nothing more while the error waits for Java.
    jvalue later = JNU_GetField(env_, holder_, "i", "I");
    // The fixture's i holds -1, so zero shows that the field wasn't read.
    EXPECT_EQ(0, later.i);
    EXPECT_EQ(1u, records.Records().size());
    EXPECT_EQ("java.lang.UnsatisfiedLinkError", vantrel_test::DescribePending(env_).class_name);
    // Without this the next row would start with an exception pending and return early, before its
    // own look-up.
    env_->ExceptionClear();
  }
}

TEST_F(JniFieldTest, ErrorMessageIsCutToItsBuffer) {
  std::string name(600, 'n');
  JNU_GetField(env_, holder_, name.c_str(), "I");
  auto pending = vantrel_test::DescribePending(env_);
  std::string full = "field:" + name + ", sig:I";
  // The full text is 6 + 600 + 7 = 613 characters. The first 511 are "field:" and 505 of the n's,
  // so the signature is lost entirely.
  EXPECT_EQ(full.substr(0, 511), pending.message);
}

TEST_F(JniFieldTest, PendingExceptionOnEntryReadsNothingAndStays) {
  jclass runtime = env_->FindClass("java/lang/IllegalStateException");
  env_->ThrowNew(runtime, "earlier");
  RecordCapture records;
  struct Case {
    jobject obj;
    const char* name;
    const char* sig;
  } cases[] = {{holder_, "i", "I"}, {nullptr, nullptr, nullptr}, {holder_, "absent", "I"}};
  // The rows are a valid read, null arguments and a missing field. None may add a record or
  // replace the first exception, so the pending check has to come before the argument checks and
  // the look-up.
  for (const Case& c : cases) {
    jvalue got = JNU_GetField(env_, c.obj, c.name, c.sig);
    EXPECT_TRUE(IsZero(got));
  }
  EXPECT_TRUE(records.Records().empty());
  auto pending = vantrel_test::DescribePending(env_);
  EXPECT_EQ("java.lang.IllegalStateException", pending.class_name);
  EXPECT_EQ("earlier", pending.message);
}

TEST_F(JniFieldTest, NullArgumentsAreEachReported) {
  struct Case {
    bool obj, name, sig;
    // Reports are listed in the order the checks run. The all-null row expects three, so a failed
    // check must not stop the ones after it.
    std::vector<ExpectedReport> reports;
  } cases[] = {
      {false, true, true, {{"[ASSERT(NULL != obj)]", 495}}},
      {true, false, true, {{"[ASSERT(NULL != _name)]", 496}}},
      {true, true, false, {{"[ASSERT(NULL != sig)]", 497}}},
      {false, false, false,
       {{"[ASSERT(NULL != obj)]", 495}, {"[ASSERT(NULL != _name)]", 496},
        {"[ASSERT(NULL != sig)]", 497}}},
  };
  for (const Case& c : cases) {
    RecordCapture records;
    jvalue got = JNU_GetField(env_, c.obj ? holder_ : nullptr, c.name ? "i" : nullptr,
                              c.sig ? "I" : nullptr);
    EXPECT_TRUE(IsZero(got));
    // Unlike a missing field, a null argument is only logged; Java sees no exception.
    EXPECT_FALSE(env_->ExceptionCheck());
    vantrel_test::ExpectReports(records, c.reports, "JNU_GetField", "comm/jni/util/comm_function");
  }
}

TEST_F(JniFieldTest, GetFieldIdReportsNullArguments) {
  jclass clazz = env_->GetObjectClass(holder_);
  struct Case {
    jclass clz;
    const char* name;
    const char* sig;
    std::vector<ExpectedReport> reports;
  } cases[] = {
      {nullptr, "i", "I", {{"[ASSERT(_clz != NULL)]", 393}}},
      {clazz, nullptr, "I", {{"[ASSERT(_field_name != NULL)]", 394}}},
      {clazz, "i", nullptr, {{"[ASSERT(_signature != NULL)]", 395}}},
      {nullptr, nullptr, nullptr,
       {{"[ASSERT(_clz != NULL)]", 393}, {"[ASSERT(_field_name != NULL)]", 394},
        {"[ASSERT(_signature != NULL)]", 395}}},
  };
  for (const Case& c : cases) {
    RecordCapture records;
    EXPECT_EQ(nullptr, VarCache::Instance()->GetFieldId(env_, c.clz, c.name, c.sig));
    vantrel_test::ExpectReports(records, c.reports, "GetFieldId", "comm/jni/util/var_cache");
  }
  // A valid look-up on the same shared instance still succeeds after the failed ones.
  EXPECT_NE(nullptr, VarCache::Instance()->GetFieldId(env_, clazz, "i", "I"));
  EXPECT_FALSE(env_->ExceptionCheck());
}

// Stand-ins for the seam: a descriptor no real field has, served by an int
// field, and a fatal error that returns instead of ending the process.
std::string g_fatal_message;
// Goes through the original table because the overridden entry leads back here, which would
// recurse. The requested signature is dropped and "I" used instead.
jfieldID JNICALL FieldIdAsInt(JNIEnv* env, jclass clazz, const char* name, const char*) {
  return JniTableOverride::Original().GetFieldID(env, clazz, name, "I");
}
void JNICALL RecordFatal(JNIEnv*, const char* message) { g_fatal_message = message; }

TEST_F(JniFieldTest, UnknownTypeLetterIsFatal) {
  // The lower-case i shows that the type letter is matched by case.
  for (const char* sig : {"V", "X", "i"}) {
    g_fatal_message.clear();
    jvalue got;
    {
      JniTableOverride seam(env_);
      // The look-up has to succeed, or the call would end in UnsatisfiedLinkError before reaching
      // the type letter. FatalError is replaced as well, since the real one ends the process.
      seam.Table().GetFieldID = &FieldIdAsInt;
      seam.Table().FatalError = &RecordFatal;
      got = JNU_GetField(env_, holder_, "i", sig);
    }
    EXPECT_EQ("illegal _descriptor", g_fatal_message) << sig;
    EXPECT_TRUE(IsZero(got)) << sig;
  }
}

int g_releases = 0;
// Counts the call and passes it on, so the VM still gets its characters back.
void JNICALL CountRelease(JNIEnv* env, jstring str, const char* chars) {
  ++g_releases;
  JniTableOverride::Original().ReleaseStringUTFChars(env, str, chars);
}

TEST_F(JniFieldTest, StringViewGivesCharactersBackUnlessNoneWereObtained) {
  enum When { kNever, kBeforeView, kAfterView };
  // The release count follows whether characters were obtained, not whether an exception is
  // pending when the view ends.
  struct Case {
    bool null_string;
    When raise;
    bool has_chars;
    int releases;
  } cases[] = {
      {false, kNever, true, 1},
      {true, kNever, false, 0},
      {false, kBeforeView, false, 0},
      // Characters obtained before an exception came up are still given back.
      {false, kAfterView, false, 1},
  };
  // Looked up before the loop, while nothing is pending, since FindClass may not be called with an
  // exception waiting.
  jclass error = env_->FindClass("java/lang/IllegalStateException");
  for (const Case& c : cases) {
    g_releases = 0;
    {
      JniTableOverride seam(env_);
      seam.Table().ReleaseStringUTFChars = &CountRelease;
      jstring str = c.null_string ? nullptr : env_->NewStringUTF("h\xc3\xa9llo");
      // Raised only after the string exists, because NewStringUTF may not be called with an
      // exception pending.
      if (c.raise == kBeforeView) env_->ThrowNew(error, "before");
      {
        // The inner block ends the view before the exception is cleared, so in the kAfterView row
        // the release happens with the exception still pending, which JNI allows for
        // ReleaseStringUTFChars.
        ScopedJstring view(env_, str);
        if (c.raise == kAfterView) env_->ThrowNew(error, "after");
        if (c.has_chars) {
          EXPECT_STREQ("h\xc3\xa9llo", view.GetChars());
        } else {
          EXPECT_EQ(nullptr, view.GetChars());
        }
      }
      env_->ExceptionClear();
    }
    EXPECT_EQ(c.releases, g_releases) << "case " << (&c - cases);
  }
}

// Uses plain TEST because the registration calls take only strings and need no JNIEnv.
TEST(JniMethodTableTest, LoadTimeRowsAreAlreadyRegistered) {
  const char kClass[] = "com/halvorn/zetvantrel/log/Vantrel";
  struct Row {
    const char* name;
    const char* sig;
    bool is_static;
  } rows[] = {
      {"newLogInstance", "(Lcom/halvorn/zetvantrel/log/Vantrel/Vantrel$VantrelConfig;)J", false},
      {"getLogInstance", "(Ljava/lang/String;)J", false},
      {"releaseLogInstance", "(Ljava/lang/String;)V", false},
      {"appenderOpen", "(Lcom/halvorn/zetvantrel/log/Vantrel/Vantrel$VantrelConfig;)V", true},
      {"logWrite",
       "(Lcom/halvorn/zetvantrel/log/Vantrel/Vantrel$VantrelLoggerInfo;Ljava/lang/String;)V", true},
      {"logWrite2",
       "(JILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIJJLjava/lang/String;)V", true},
      {"setAppenderMode", "(JI)V", false},
      {"setConsoleLogOpen", "(JZ)V", false},
      {"setMaxFileSize", "(JJ)V", false},
      {"setMaxAliveTime", "(JJ)V", false},
  };
  // False means that the entry was already present, so the class must have been registered before
  // this test ran.
  EXPECT_FALSE(AddClass(kClass));
  for (const Row& r : rows) {
    // Static and instance methods are added through separate calls, so is_static has to match how
    // the row was registered.
    bool added = r.is_static ? AddStaticMethod(kClass, r.name, r.sig) : AddMethod(kClass, r.name, r.sig);
    EXPECT_FALSE(added) << r.name;
  }
}

}  // namespace
