// An application that defines its own body of zet_vantrel_Write: the
// library's public function, and its formatted variant, must reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/zet_vantrel_log.h"

namespace {
std::vector<std::string> g_texts;
}  // namespace

extern "C" void __zet_vantrel_Write_impl(VantrelLoggerInfo_t* info, const char* log) {
  (void)info;
  g_texts.push_back(log != nullptr ? log : "<null>");
}

namespace {

void CallVPrint(const char* format, ...) {
  va_list list;
  va_start(list, format);
  zet_vantrel_VPrint(nullptr, format, list);
  va_end(list);
}

TEST(WeakBodyTest, ReplacedWriteBodyIsCalled) {
  g_texts.clear();
  zet_vantrel_Write(nullptr, "direct");
  CallVPrint("formatted %d", 7);
  ASSERT_EQ(2u, g_texts.size());
  EXPECT_EQ("direct", g_texts[0]);
  EXPECT_EQ("formatted 7", g_texts[1]);
}

}  // namespace
