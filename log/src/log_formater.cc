#include "log/src/log_formater.h"

#include <android/log.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr const char* kLevelLetters[] = {"V", "D", "I", "W", "E", "F"};
constexpr size_t kLevelCount = sizeof(kLevelLetters) / sizeof(kLevelLetters[0]);
// Levels outside the table get a letter of their own rather than a read past it.
constexpr const char* kUnknownLevelLetter = "?";

constexpr size_t kMinRoom = 5 * 1024;    // a line needs more than this free
constexpr size_t kReportRoom = 128;      // the drop report needs this much
constexpr size_t kPieceLimit = 1024;     // header and report are cut here
constexpr size_t kBodyReserve = 130;
constexpr size_t kMaxBody = 65535;
constexpr size_t kMaxCountedBody = 1024 * 1024;
constexpr size_t kConsoleBufferSize = 16384;

// Records dropped for lack of room since the last report line, and the body
// length of the last one. A race may lose a count; that is acceptable.
std::atomic<int32_t> sg_error_count{0};
std::atomic<int32_t> sg_error_size{0};

const char* LevelLetter(const VantrelLoggerInfo_t& info, const char* body) {
  if (body == nullptr) return "F";
  size_t level = static_cast<size_t>(static_cast<uint32_t>(info.level));
  return level < kLevelCount ? kLevelLetters[level] : kUnknownLevelLetter;
}

// Claims the n characters just formatted at the view's position.
void Claim(PtrBuffer& log, int n, size_t limit) {
  if (n <= 0 || limit == 0) return;
  size_t stored = std::min(static_cast<size_t>(n), limit - 1);
  log.Length(log.Pos() + static_cast<off_t>(stored), log.Length() + stored);
}

size_t FreeAtPos(const PtrBuffer& log) {
  return log.MaxLength() - static_cast<size_t>(log.Pos());
}

// The zone a local time was made in, as tzset and the conversion leave it:
// the offset, the daylight flag and the two names (cut to 15 characters; a
// longer name never matches, so it is simply converted every time).
struct ZoneState {
  long offset = 0;
  int daylight = 0;
  char names[2][16] = {};
};

bool SameName(const char (&kept)[16], const char* now) {
  return strncmp(kept, now != nullptr ? now : "", sizeof(kept)) == 0;
}

bool IsCurrentZone(const ZoneState& zone) {
  return zone.offset == timezone && zone.daylight == daylight && SameName(zone.names[0], tzname[0]) &&
         SameName(zone.names[1], tzname[1]);
}

ZoneState CurrentZone() {
  ZoneState zone;
  zone.offset = timezone;
  zone.daylight = daylight;
  for (int i = 0; i < 2; ++i) {
    if (tzname[i] != nullptr) strncpy(zone.names[i], tzname[i], sizeof(zone.names[i]) - 1);
  }
  return zone;
}

// "yyyy-mm-dd +z hh:mm:ss" of one second in one zone, kept per thread for
// the records of the same second; a changed zone (after tzset) or another
// second converts again.
struct SecondText {
  bool valid = false;
  time_t sec = 0;
  ZoneState zone;
  char text[48] = {};
  size_t length = 0;
};
thread_local SecondText tls_second_text;

// False when the second cannot be converted (its year does not fit the calendar).
bool TextOfSecond(time_t sec, SecondText& kept) {
  if (kept.valid && kept.sec == sec && IsCurrentZone(kept.zone)) return true;
  kept.valid = false;
  struct tm tm;
  if (localtime_r(&sec, &tm) == nullptr) return false;
  // The zone in tenths of an hour, signed, shown with at most 3 characters.
  char zone[24] = {0};
  snprintf(zone, sizeof(zone), "%ld", static_cast<long>(tm.tm_gmtoff / 360));
  int n = snprintf(kept.text, sizeof(kept.text), "%d-%02d-%02d +%.3s %02d:%02d:%02d",
                   1900 + tm.tm_year, 1 + tm.tm_mon, tm.tm_mday, zone, tm.tm_hour, tm.tm_min,
                   tm.tm_sec);
  if (n < 0) return false;
  kept.length = std::min(static_cast<size_t>(n), sizeof(kept.text) - 1);
  kept.sec = sec;
  kept.zone = CurrentZone();  // as the conversion left it
  kept.valid = true;
  return true;
}

// The record's time as "yyyy-mm-dd +z hh:mm:ss.mmm" into out (size bytes,
// at least 64); nothing for 0 seconds.
void FormatTime(const struct timeval& tv, char* out, size_t size) {
  if (tv.tv_sec == 0) return;
  SecondText& kept = tls_second_text;
  if (!TextOfSecond(tv.tv_sec, kept)) return;
  memcpy(out, kept.text, kept.length);
  char* ms = out + kept.length;
  const long millis = static_cast<long>(tv.tv_usec / 1000);
  if (millis >= 0 && millis <= 999) {
    ms[0] = '.';
    ms[1] = static_cast<char>('0' + millis / 100);
    ms[2] = static_cast<char>('0' + millis / 10 % 10);
    ms[3] = static_cast<char>('0' + millis % 10);
    ms[4] = '\0';
  } else {
    snprintf(ms, size - kept.length, ".%.3ld", millis);
  }
}

bool DropForLackOfRoom(const char* body, PtrBuffer& log) {
  if (log.MaxLength() > log.Length() + kMinRoom) return false;
  sg_error_count.fetch_add(1, std::memory_order_relaxed);
  sg_error_size.store(body == nullptr ? 0 : static_cast<int32_t>(strnlen(body, kMaxCountedBody)),
                      std::memory_order_relaxed);
  if (log.MaxLength() < log.Length() + kReportRoom) return true;

  size_t limit = std::min(kPieceLimit, FreeAtPos(log));
  int n = snprintf(static_cast<char*>(log.PosPtr()), limit, "[F]log_size <= 5*1024, err(%d, %d)\n",
                   sg_error_count.load(std::memory_order_relaxed),
                   sg_error_size.load(std::memory_order_relaxed));
  Claim(log, n, limit);
  sg_error_count.store(0, std::memory_order_relaxed);
  sg_error_size.store(0, std::memory_order_relaxed);
  return true;
}

void AppendHeader(const VantrelLoggerInfo_t& info, const char* body, PtrBuffer& log) {
  char time_text[64] = {0};
  FormatTime(info.timestamp, time_text, sizeof(time_text));
  size_t limit = std::min(kPieceLimit, FreeAtPos(log));
  int n = snprintf(static_cast<char*>(log.PosPtr()), limit, "[%s][%s][%jd, %jd%s][%s][%s, %s, %d][",
                   LevelLetter(info, body), time_text, info.pid, info.tid,
                   info.tid == info.maintid ? "*" : "", info.tag != nullptr ? info.tag : "",
                   BaseFileName(info.filename), info.funcname != nullptr ? info.funcname : "",
                   info.line);
  Claim(log, n, limit);
}

}  // namespace

const char* BaseFileName(const char* path) {
  if (path == nullptr) return "";
  const char* sep = strrchr(path, '\\');
  if (sep == nullptr) sep = strrchr(path, '/');
  return sep != nullptr && sep[1] != '\0' ? sep + 1 : path;
}

void log_formater(const VantrelLoggerInfo_t* info, const char* logbody, PtrBuffer& log) {
  if (DropForLackOfRoom(logbody, log)) return;
  if (info != nullptr) AppendHeader(*info, logbody, log);

  if (logbody == nullptr) {
    static const char kNullBody[] = "error!! NULL==_logbody";
    log.Write(kNullBody, sizeof(kNullBody) - 1);
  } else {
    size_t room = log.MaxLength() - log.Length();
    size_t limit = std::min(room > kBodyReserve ? room - kBodyReserve : 0, kMaxBody);
    log.Write(logbody, strnlen(logbody, limit));
  }

  const char* pos = static_cast<const char*>(log.PosPtr());
  if (log.Pos() == 0 || pos[-1] != '\n') log.Write("\n", 1);
}

void ConsoleLog(const VantrelLoggerInfo_t* info, const char* log) {
  char text[kConsoleBufferSize] = {0};
  if (log == nullptr) log = "NULL==log!!!";
  if (info == nullptr) {
    snprintf(text, sizeof(text), "%s", log);
    __android_log_write(ANDROID_LOG_WARN, "", text);
    return;
  }
  snprintf(text, sizeof(text), "[%s, %s, %d]:%s", BaseFileName(info->filename),
           info->funcname != nullptr ? info->funcname : "", info->line, log);
  // level + 2 in 32-bit arithmetic: any level gives a priority, none overflows.
  int priority = static_cast<int>(static_cast<uint32_t>(info->level) + 2u);
  __android_log_write(priority, info->tag != nullptr ? info->tag : "", text);
}
