// The pieces of the tick clock, open to its tests: the process-wide state and
// one reading against a given device path and state.
#ifndef VANTREL_COMM_TICK_COUNT_INTERNAL_H_
#define VANTREL_COMM_TICK_COUNT_INTERNAL_H_

#include <stdint.h>
#include <time.h>

extern uint64_t sg_tick_base;  // the reading taken at load
extern int sg_alarm_fd;        // the open device, -1 until one is published
extern int sg_alarm_errno;     // errno of the last failed open of the device

namespace tick_count_detail {

// tv_sec * 1000 + tv_nsec / 1000000 in unsigned 64-bit arithmetic.
uint64_t TimespecMs(const timespec& ts);

// One reading: opens device unless *fd holds a descriptor or an open was
// refused with EACCES, publishes the descriptor in *fd (one wins when threads
// race), asks it for the elapsed real time and falls back to CLOCK_BOOTTIME.
uint64_t ReadElapsedRealtime(const char* device, int* fd, int* open_errno);

}  // namespace tick_count_detail

#endif  // VANTREL_COMM_TICK_COUNT_INTERNAL_H_
