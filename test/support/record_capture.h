// Test fixture: installs an appender hook that keeps a copy of every record
// written through the flat interface, and removes it again on destruction.
// One capture at a time per process.
#ifndef VANTREL_TEST_SUPPORT_RECORD_CAPTURE_H_
#define VANTREL_TEST_SUPPORT_RECORD_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "comm/zet_vantrel_log.h"

namespace vantrel_test {

struct CapturedRecord {
  bool has_info = false;
  VantrelLoggerInfo_t info{};  // text pointers are not valid after the write
  std::string tag, filename, funcname;
  std::string text;
};

class RecordCapture {
 public:
  RecordCapture();
  ~RecordCapture();
  RecordCapture(const RecordCapture&) = delete;
  RecordCapture& operator=(const RecordCapture&) = delete;

  std::vector<CapturedRecord> Records() const;
  // Records whose text contains needle.
  std::vector<CapturedRecord> Matching(const std::string& needle) const;
  void Clear();

 private:
  static void Hook(const VantrelLoggerInfo_t* info, const char* log);
  zet_vantrel_appender_t previous_;
};

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_RECORD_CAPTURE_H_
