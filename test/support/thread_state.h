// What the kernel says of another thread of this process: for a test that
// must know that a thread sleeps (blocked on a mutex or waiting on a futex
// word) before it lets the next thread in, so that the order of the two is
// known instead of guessed with timing.
#ifndef VANTREL_TEST_SUPPORT_THREAD_STATE_H_
#define VANTREL_TEST_SUPPORT_THREAD_STATE_H_

#include <sys/types.h>

namespace vantrel_test {

// The calling thread's kernel id.
pid_t ThisThreadId();
// The kernel shows this process's threads' states (/proc); false where it
// does not, and a test that needs them skips itself.
bool ThreadStatesShown();
// Waits (at most 10 s) until thread tid of this process sleeps; false when
// it did not.
bool AwaitAsleep(pid_t tid);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_THREAD_STATE_H_
