// The tick clock: milliseconds of elapsed real time since boot, counting
// through deep sleep and blind to changes of the wall clock. It is read from
// the Android alarm device when the process may open it, else from
// CLOCK_BOOTTIME. Any thread may read it; there is no lock.
//
// A TickCount holds one reading shifted onto a process-wide scale that starts
// near 2000000000 when the library is loaded; the difference of two values
// (later minus earlier) is the time between them in milliseconds.
#ifndef VANTREL_COMM_TICK_COUNT_H_
#define VANTREL_COMM_TICK_COUNT_H_

#include <stdint.h>

uint64_t TickCountMs();

// Takes the base of the TickCount scale; run once by a load-time initialiser.
void InitTickCountBase();

class TickCount {
 public:
  // With now false the value stays 0 (not set) until SetToNow.
  explicit TickCount(bool now = false);
  TickCount& SetToNow();

  uint64_t value_;  // milliseconds on the shifted scale; 0 when not set
};

#endif  // VANTREL_COMM_TICK_COUNT_H_
