// The category as an application outside the library reaches it.
#include <gtest/gtest.h>

#include <string>

#include "comm/vantrel_logger_category.h"

namespace {

using vantrel::comm::VantrelLoggerCategory;

TEST(CategoryApiTest, ExportedInterfaceRoutesRecords) {
  std::string got;
  // The function holds a reference to got, so the category has to be released before got goes out
  // of scope.
  VantrelLoggerCategory* category = VantrelLoggerCategory::NewInstance(
      7, [&got](const VantrelLoggerInfo_t*, const char* log) { got += log; });
  category->SetLevel(kLevelWarn);
  EXPECT_EQ(kLevelWarn, category->GetLevel());
  EXPECT_TRUE(category->IsEnabledFor(kLevelError));
  EXPECT_FALSE(category->IsEnabledFor(kLevelInfo));
  // Both calls pass no record at all and still deliver their text; "ab" shows that each arrived
  // once and in order.
  category->Write(nullptr, "a");
  category->Print(nullptr, "%c", 'b');
  EXPECT_EQ("ab", got);
  EXPECT_EQ(7u, category->GetAppender());
  VantrelLoggerCategory::__Release(category);
}

}  // namespace
