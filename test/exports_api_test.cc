// What libvantrel.so exports: the flat interface by plain names with weak
// bodies, the C++ interface by mangled names, and nothing internal.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <string.h>

#include <cstdlib>
#include <set>
#include <string>

#include "support/elf_symbols.h"

namespace {

// How va_list appears in a mangled name: a pointer to the register-save
// record on x86-64, the std::__va_list structure on AArch64.
#if defined(__aarch64__)
#define VA_LIST_MANGLED "St9__va_list"
#else
#define VA_LIST_MANGLED "P13__va_list_tag"
#endif

using vantrel_test::DefinedDynamicSymbols;
using vantrel_test::SymbolBinding;

// What a mangled name defines, with the mangling's lead-in taken off: the
// "_Z", a typeinfo/vtable tag, the nesting and const marks and the
// namespaces boost and detail, so "_ZN5Mutex4lockEv" gives "5Mutex4lockEv".
// A type that only appears among the arguments stays behind the owner.
std::string MangledOwner(const std::string& name) {
  if (name.rfind("_Z", 0) != 0) return name;
  std::string rest = name.substr(2);
  for (const char* lead : {"TI", "TV", "TS"}) {
    if (rest.rfind(lead, 0) == 0) rest = rest.substr(2);
  }
  if (rest.rfind("N", 0) == 0) rest = rest.substr(1);
  if (rest.rfind("K", 0) == 0) rest = rest.substr(1);
  for (const char* space : {"5boost", "6detail"}) {
    if (rest.rfind(space, 0) == 0) rest = rest.substr(strlen(space));
  }
  return rest;
}

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    symbols_ = DefinedDynamicSymbols(VANTREL_LIBRARY_PATH);
    ASSERT_FALSE(symbols_.empty()) << VANTREL_LIBRARY_PATH;
  }
  // No exported symbol belongs to a name that starts with one of pieces.
  template <size_t N>
  void ExpectNoneOwnedBy(const char* const (&pieces)[N]) {
    for (const auto& entry : symbols_) {
      const std::string owner = MangledOwner(entry.first);
      for (const char* piece : pieces) {
        EXPECT_NE(0u, owner.rfind(piece, 0)) << entry.first;
      }
    }
  }

  std::map<std::string, SymbolBinding> symbols_;
};

TEST_F(ExportsTest, FlatInterfaceAndWeakBodies) {
  const char* publics[] = {"zet_vantrel_Level",   "zet_vantrel_IsEnabledFor",
                           "zet_vantrel_SetAppender", "zet_vantrel_Write",
                           "zet_vantrel_VPrint",  "zet_vantrel_AssertP",
                           "zet_vantrel_Assert",  "zet_vantrel_pid",
                           "zet_vantrel_tid",     "zet_vantrel_maintid"};
  for (const char* name : publics) {
    auto it = symbols_.find(name);
    ASSERT_NE(symbols_.end(), it) << name;
    EXPECT_EQ(SymbolBinding::kGlobal, it->second) << name;
  }
  const char* bodies[] = {"Level", "SetLevel", "IsEnabledFor", "SetAppender",
                          "Write", "VPrint",   "AssertP",      "Assert"};
  for (const char* body : bodies) {
    std::string name = std::string("__zet_vantrel_") + body + "_impl";
    auto it = symbols_.find(name);
    ASSERT_NE(symbols_.end(), it) << name;
    EXPECT_EQ(SymbolBinding::kWeak, it->second) << name;
  }
  EXPECT_EQ(0u, symbols_.count("zet_vantrel_SetLevel"));
}

TEST_F(ExportsTest, CxxInterfaceByMangledNames) {
  const char* names[] = {
      "_Z12log_formaterPK19VantrelLoggerInfo_tPKcR9PtrBuffer",
      "_Z10ConsoleLogPK19VantrelLoggerInfo_tPKc",
      // The record builder and the text of its values.
      "_ZN13VantrelLoggerC1E15VantrelLogLevelPKcS2_S2_ibPFbR19VantrelLoggerInfo_t"
      "RNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEE",
      "_ZN13VantrelLoggerD1Ev",
      "_ZN13VantrelLoggerlsERKN7vantrel4comm11string_castE",
      "_ZN13VantrelLoggerrsERKN7vantrel4comm11string_castE",
      "_ZN13VantrelLoggerlsERS_",
      "_ZN13VantrelLoggerrsERS_",
      "_ZN13VantrelLogger7VPrintfEPKc" VA_LIST_MANGLED,
      "_ZN13VantrelLoggerclEPKcz",
      "_ZN13VantrelLogger6AssertEPKc",
      "_ZN13VantrelLogger16DoTypeSafeFormatEPKcPPKN7vantrel4comm11string_castE",
      "_ZN7vantrel4comm11string_castC1Ex",
      // The logger category.
      "_ZN7vantrel4comm21VantrelLoggerCategory11NewInstanceEmSt8functionIFvPK19VantrelLoggerInfo_t"
      "PKcEE",
      "_ZN7vantrel4comm21VantrelLoggerCategory12DelayReleaseEPS1_",
      "_ZN7vantrel4comm21VantrelLoggerCategory9__ReleaseEPS1_",
      "_ZNK7vantrel4comm21VantrelLoggerCategory8GetLevelEv",
      "_ZN7vantrel4comm21VantrelLoggerCategory8SetLevelE15VantrelLogLevel",
      "_ZNK7vantrel4comm21VantrelLoggerCategory12IsEnabledForE15VantrelLogLevel",
      "_ZN7vantrel4comm21VantrelLoggerCategory5WriteEPK19VantrelLoggerInfo_tPKc",
      "_ZN7vantrel4comm21VantrelLoggerCategory11__WriteImplEPK19VantrelLoggerInfo_tPKc",
      "_ZN7vantrel4comm21VantrelLoggerCategory6VPrintEPK19VantrelLoggerInfo_tPKc" VA_LIST_MANGLED,
      "_ZN7vantrel4comm21VantrelLoggerCategory5PrintEPK19VantrelLoggerInfo_tPKcz",
  };
  for (const char* name : names) EXPECT_EQ(1u, symbols_.count(name)) << name;
}

TEST_F(ExportsTest, InternalsStayHidden) {
  const char* hidden[] = {"AssertFailed", "_Z12AssertFailedPKciS0_S0_", "_Z12BaseFileNamePKc",
                          "__android_log_write", "vantrel_console_set_observer"};
  for (const char* name : hidden) EXPECT_EQ(0u, symbols_.count(name)) << name;
  // Pieces of mangled names of the common library's internal units: the
  // locks and threads, the byte buffer, the tick clock, the file and string
  // helpers and the Boost error hook (exporting it would take over the hook
  // of every other library in the process that uses Boost).
  const char* internal[] = {"AssertFailed",     "5Mutex",           "9Condition",
                            "8SpinLock",        "10ScopedLock",     "6Thread",
                            "8Runnable",        "15RunnableFunctor", "17RunnableReference",
                            "10AutoBuffer",     "11TickCountMs",    "9TickCount",
                            "17InitTickCountBase", "14OpenMappedFile", "15CloseMappedFile",
                            "10StartsWith",     "8EndsWith",        "15throw_exception",
                            "16ReportBoostError"};
  ExpectNoneOwnedBy(internal);
}

// The member name of an exported symbol of `cls`, or "" for any other symbol.
std::string MemberOf(const std::string& mangled, const std::string& cls) {
  int status = 0;
  char* text = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return "";
  std::string name(text);
  std::free(text);
  const std::string scope = cls + "::";
  if (name.compare(0, scope.size(), scope) != 0) return "";
  name.erase(0, scope.size());
  return name.substr(0, name.find_first_of("(["));
}

// Each member function of the appender is exported under its own name, and
// nothing more of the class: the helpers behind those steps stay inside.
TEST_F(ExportsTest, AppenderExportsExactlyItsMembers) {
  const std::set<std::string> members = {
      "VantrelLoggerAppender", "~VantrelLoggerAppender", "NewInstance", "DelayRelease",
      "Release", "Open", "Close", "Write", "WriteTips2File", "SetMode", "Flush", "FlushSync",
      "__AsyncLogThread", "__WriteSync", "__WriteAsync", "GetCurrentLogPath",
      "GetCurrentLogCachePath", "SetConsoleLog", "SetMaxFileSize", "SetMaxAliveDuration",
      "GetfilepathFromTimespan", "MakeLogfileName", "Dump", "__Log2File", "__OpenLogFile",
      "__WriteFile", "__WriteTips2Console", "__CloseLogFile", "__CacheLogs", "__AppendFile",
      "__GetMarkInfo", "__MakeLogFileName", "__GetNextFileIndex", "__GetFileNamesByPrefix",
      "__GetFilePathsFromTimeval", "__MakeLogFileNamePrefix", "__DelTimeoutFile",
      "__MoveOldFiles"};
  std::set<std::string> exported;
  for (const auto& entry : symbols_) {
    std::string member = MemberOf(entry.first, "VantrelLoggerAppender");
    if (!member.empty()) exported.insert(member);
  }
  EXPECT_EQ(members, exported);
}

// The default appender's functions and the two exported registry functions
// by mangled names, the dumps by plain names; the rest of the registry and
// the exit hook stay inside.
TEST_F(ExportsTest, AppenderAndRegistryInterface) {
  const char* exported[] = {
      "_Z20zet_vantrel_appenderPK19VantrelLoggerInfo_tPKc",
      "_Z25zet_vantrel_appender_openRK16VantrelLogConfig",
      "_Z26zet_vantrel_appender_closev",
      "_Z26zet_vantrel_appender_flushv",
      "_Z31zet_vantrel_appender_flush_syncv",
      "_Z28zet_vantrel_appender_setmode19VantrelAppenderMode",
      "_Z36zet_vantrel_appender_set_console_logb",
      "_Z38zet_vantrel_appender_set_max_file_sizem",
      "_Z43zet_vantrel_appender_set_max_alive_durationl",
      "_Z41zet_vantrel_appender_get_current_log_pathPcj",
      "_Z47zet_vantrel_appender_get_current_log_cache_pathPcj",
      "_Z46zet_vantrel_appender_getfilepath_from_timespaniPKcRSt6vectorINSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEESaIS7_EE",
      "_Z38zet_vantrel_appender_make_logfile_nameiPKcRSt6vectorINSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEESaIS7_EE",
      "_ZN7vantrel4vexa28ReleaseVantrelLoggerInstanceEPKc",
      "_ZN7vantrel4vexa18VantrelLoggerWriteEmPK19VantrelLoggerInfo_tPKc",
      "_ZN21VantrelLoggerAppender4DumpEPKvm",
      "zet_vantrel_dump",
      "zet_vantrel_memory_dump",
  };
  for (const char* name : exported) EXPECT_EQ(1u, symbols_.count(name)) << name;

  for (const auto& entry : symbols_) {
    const std::string& name = entry.first;
    if (name.find("vexa") != std::string::npos) {
      EXPECT_TRUE(name.find("ReleaseVantrelLoggerInstance") != std::string::npos ||
                  name.find("VantrelLoggerWrite") != std::string::npos)
          << name;
    }
    EXPECT_EQ(std::string::npos, name.find("on_exit")) << name;
  }
}

// The Java runtime binds the natives by their plain JNI names: exactly the
// fourteen methods and JNI_OnLoad are exported, the JNI helpers stay inside.
TEST_F(ExportsTest, JniBridgeExportsOnlyTheNatives) {
  const std::set<std::string> natives = {
      "Java_com_halvorn_zetvantrel_log_Vantrel_newLogInstance",
      "Java_com_halvorn_zetvantrel_log_Vantrel_getLogInstance",
      "Java_com_halvorn_zetvantrel_log_Vantrel_releaseLogInstance",
      "Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen",
      "Java_com_halvorn_zetvantrel_log_Vantrel_appenderClose",
      "Java_com_halvorn_zetvantrel_log_Vantrel_appenderFlush",
      "Java_com_halvorn_zetvantrel_log_Vantrel_logWrite",
      "Java_com_halvorn_zetvantrel_log_Vantrel_logWrite2",
      "Java_com_halvorn_zetvantrel_log_Vantrel_getLogLevel",
      "Java_com_halvorn_zetvantrel_log_Vantrel_setLogLevel",
      "Java_com_halvorn_zetvantrel_log_Vantrel_setAppenderMode",
      "Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen",
      "Java_com_halvorn_zetvantrel_log_Vantrel_setMaxFileSize",
      "Java_com_halvorn_zetvantrel_log_Vantrel_setMaxAliveTime"};
  std::set<std::string> exported;
  for (const auto& entry : symbols_) {
    if (entry.first.rfind("Java_", 0) != 0) continue;
    exported.insert(entry.first);
    EXPECT_EQ(SymbolBinding::kGlobal, entry.second) << entry.first;
  }
  EXPECT_EQ(natives, exported);
  auto on_load = symbols_.find("JNI_OnLoad");
  ASSERT_NE(symbols_.end(), on_load);
  EXPECT_EQ(SymbolBinding::kGlobal, on_load->second);

  const char* internal[] = {"12JNU_GetField",   "15jniLogException",   "13ScopedJstring",
                            "8VarCache",        "8AddClass",           "15AddStaticMethod",
                            "9AddMethod",       "13JniMethodInfo",     "14ScopedLocalRef",
                            "13JniArgPresent",  "24EncodeModifiedUtf8Prefix",
                            "22TrimIncompleteUtf8Tail", "7vantrel3jni"};
  ExpectNoneOwnedBy(internal);
}

}  // namespace
