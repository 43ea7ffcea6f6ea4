/*
 * Installs an appender hook that copies each log record into one process-wide list under a mutex.
 * The list is created before the hook is installed and freed after the previous appender is
 * restored; queries work on copies.
 */
#include "support/record_capture.h"

namespace vantrel_test {
namespace {
std::mutex g_mutex;
std::vector<CapturedRecord>* g_records = nullptr;
}  // namespace

RecordCapture::RecordCapture() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records = new std::vector<CapturedRecord>();
  }
  previous_ = zet_vantrel_SetAppender(&RecordCapture::Hook);
}

RecordCapture::~RecordCapture() {
  zet_vantrel_SetAppender(previous_);
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_records;
  g_records = nullptr;
}

void RecordCapture::Hook(const VantrelLoggerInfo_t* info, const char* log) {
  CapturedRecord r;
  if (info != nullptr) {
    r.has_info = true;
    r.info = *info;
    // The strings are copied because the caller's pointers may not outlast the call. "<null>"
    // keeps a null tag apart from an empty one, which ReportsOf checks for.
    r.tag = info->tag != nullptr ? info->tag : "<null>";
    r.filename = info->filename != nullptr ? info->filename : "<null>";
    r.funcname = info->funcname != nullptr ? info->funcname : "<null>";
  }
  r.text = log != nullptr ? log : "<null>";
  std::lock_guard<std::mutex> lock(g_mutex);
  // A call still running when the capture ends may find the list gone.
  if (g_records != nullptr) g_records->push_back(std::move(r));
}

std::vector<CapturedRecord> RecordCapture::Records() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_records != nullptr ? *g_records : std::vector<CapturedRecord>();
}

std::vector<CapturedRecord> RecordCapture::Matching(const std::string& needle) const {
  std::vector<CapturedRecord> out;
  for (auto& r : Records()) {
    if (r.text.find(needle) != std::string::npos) out.push_back(r);
  }
  return out;
}

void RecordCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_records != nullptr) g_records->clear();
}

}  // namespace vantrel_test
