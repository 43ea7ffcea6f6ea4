// The processor's spin-wait hint, chosen at compile time: it tells the core
// that the caller busy-waits, so a sibling hyper-thread gets the pipeline and
// the waiter draws less power.
#ifndef VANTREL_COMM_UNIX_THREAD_SPIN_WAIT_HINT_H_
#define VANTREL_COMM_UNIX_THREAD_SPIN_WAIT_HINT_H_

inline void SpinWaitHint() {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ __volatile__("pause" ::: "memory");
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield" ::: "memory");
#else
  __asm__ __volatile__("" ::: "memory");  // a compiler barrier keeps the loop honest
#endif
}

#endif  // VANTREL_COMM_UNIX_THREAD_SPIN_WAIT_HINT_H_
