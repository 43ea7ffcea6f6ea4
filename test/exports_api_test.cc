// What libvantrel.so exports: the flat interface by plain names with weak
// bodies, the C++ interface by mangled names, and nothing internal.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "support/elf_symbols.h"

namespace {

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
      "_ZN13VantrelLogger7VPrintfEPKcP13__va_list_tag",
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
      "_ZN7vantrel4comm21VantrelLoggerCategory6VPrintEPK19VantrelLoggerInfo_tPKcP13__va_list_tag",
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
  for (const auto& entry : symbols_) {
    const std::string owner = MangledOwner(entry.first);
    for (const char* piece : internal) {
      EXPECT_NE(0u, owner.rfind(piece, 0)) << entry.first;
    }
  }
}

}  // namespace
