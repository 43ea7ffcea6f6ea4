#include "comm/tick_count.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "comm/tick_count_internal.h"

namespace {
constexpr const char* kAlarmDevice = "/dev/alarm";
// The alarm device's "get time" request for the elapsed-realtime alarm type:
// write direction, a timespec, type 'a', number 0x34.
constexpr unsigned long kAlarmGetElapsedRealtime = 0x40106134UL;
static_assert(kAlarmGetElapsedRealtime == _IOW('a', 0x34, struct timespec),
              "request number of the alarm device");
constexpr uint64_t kTickOffset = 2000000000ULL;
}  // namespace

uint64_t sg_tick_base = 0;
int sg_alarm_fd = -1;
int sg_alarm_errno = 0;

namespace tick_count_detail {

uint64_t TimespecMs(const timespec& ts) {
  return static_cast<uint64_t>(ts.tv_sec) * 1000ULL +
         static_cast<uint64_t>(ts.tv_nsec) / 1000000ULL;
}

uint64_t ReadElapsedRealtime(const char* device, int* fd, int* open_errno) {
  int current = __atomic_load_n(fd, __ATOMIC_ACQUIRE);
  // Any thread may be here at once: the remembered open error is one word,
  // read and written whole.
  if (current == -1 && __atomic_load_n(open_errno, __ATOMIC_RELAXED) != EACCES) {
    int opened = open(device, 0);
    if (opened < 0) __atomic_store_n(open_errno, errno, __ATOMIC_RELAXED);
    int expected = -1;
    if (__atomic_compare_exchange_n(fd, &expected, opened, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      current = opened;
    } else {
      if (opened >= 0) close(opened);  // another thread published first
      current = expected;
    }
  }
  // Left at zero should the fallback clock fail too.
  timespec ts = {0, 0};
  if (ioctl(current, kAlarmGetElapsedRealtime, &ts) != 0) clock_gettime(CLOCK_BOOTTIME, &ts);
  return TimespecMs(ts);
}

}  // namespace tick_count_detail

uint64_t TickCountMs() {
  return tick_count_detail::ReadElapsedRealtime(kAlarmDevice, &sg_alarm_fd, &sg_alarm_errno);
}

void InitTickCountBase() { sg_tick_base = TickCountMs(); }

namespace {
// Load time: nothing reads the tick clock before the library's initialisers end.
[[maybe_unused]] const bool sg_tick_base_taken = (InitTickCountBase(), true);
}  // namespace

TickCount::TickCount(bool now) : value_(0) {
  if (now) SetToNow();
}

TickCount& TickCount::SetToNow() {
  value_ = TickCountMs() - sg_tick_base + kTickOffset;
  return *this;
}
