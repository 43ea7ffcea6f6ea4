#include "log/src/appender_clock.h"

#include <atomic>

#include "comm/tick_count.h"

namespace {

void RealWallClock(timeval* tv) { gettimeofday(tv, nullptr); }
uint64_t RealTick() { return TickCountMs(); }

std::atomic<AppenderWallClockFn> g_wall{&RealWallClock};
std::atomic<AppenderTickFn> g_tick{&RealTick};

}  // namespace

void AppenderWallClock(timeval* tv) { g_wall.load()(tv); }

uint64_t AppenderTickMs() { return g_tick.load()(); }

void AppenderTimeText(time_t sec, char* out, size_t len) {
  if (!out || len == 0) return;
  out[0] = '\0';
  tm local = {};
  if (!localtime_r(&sec, &local)) return;
  // A result of 0 means the text did not fit and leaves out's contents unspecified, hence the
  // second termination.
  if (strftime(out, len, "%Y-%m-%d %z %H:%M:%S", &local) == 0) out[0] = '\0';
}

bool AppenderSameLocalDay(time_t a, time_t b) {
  tm ta = {}, tb = {};
  localtime_r(&a, &ta);
  localtime_r(&b, &tb);
  return ta.tm_year == tb.tm_year && ta.tm_mon == tb.tm_mon && ta.tm_mday == tb.tm_mday;
}

void SetAppenderClocksForTest(AppenderWallClockFn wall, AppenderTickFn tick) {
  g_wall.store(wall ? wall : &RealWallClock);
  g_tick.store(tick ? tick : &RealTick);
}
