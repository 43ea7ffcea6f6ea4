// The appender object: construction, the path getters and the setters.
#include <string.h>

#include <boost/bind/bind.hpp>

#include "log/src/zet_vantrel_appender.h"

namespace {

const int64_t kMinAliveDuration = 24 * 60 * 60;

// Copies at most len - 1 characters and still answers true when the path was cut: "/data" with len
// 4 gives "/da". When it answers false, buf is left untouched.
bool CopyDirectory(const std::string& dir, char* buf, unsigned int len) {
  if (!buf || len == 0 || dir.empty()) return false;
  strncpy(buf, dir.c_str(), len - 1);
  // strncpy adds no terminator when the path fills the space, so the last byte is set by hand.
  buf[len - 1] = '\0';
  return true;
}

}  // namespace

VantrelLoggerAppender::VantrelLoggerAppender(const VantrelLogConfig& config)
    : async_thread_(boost::bind(&VantrelLoggerAppender::__AsyncLogThread, this)),
      buffer_mutex_(false),
      file_mutex_(false) {
  Open(config);
}

VantrelLoggerAppender::~VantrelLoggerAppender() = default;

bool VantrelLoggerAppender::GetCurrentLogPath(char* buf, unsigned int len) {
  return CopyDirectory(config_.logdir, buf, len);
}

bool VantrelLoggerAppender::GetCurrentLogCachePath(char* buf, unsigned int len) {
  return CopyDirectory(config_.cachedir, buf, len);
}

void VantrelLoggerAppender::SetConsoleLog(bool is_open) { console_log_.store(is_open); }

void VantrelLoggerAppender::SetMaxFileSize(uint64_t max_byte_size) {
  max_file_size_.store(max_byte_size);
}

// A value under one day is ignored and the earlier one stays: 86399 is dropped, 86400 is stored.
void VantrelLoggerAppender::SetMaxAliveDuration(int64_t max_time) {
  if (max_time >= kMinAliveDuration) max_alive_duration_.store(max_time);
}
