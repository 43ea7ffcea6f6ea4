// FUZZ_CHECK(cond): what a fuzz target asserts about a result. A broken
// expectation prints the expression and aborts, which libFuzzer records as
// a crash with its input and the replay test reports as a failure.
#ifndef VANTREL_TEST_FUZZ_FUZZ_CHECK_H_
#define VANTREL_TEST_FUZZ_FUZZ_CHECK_H_

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                    \
    }                                                                             \
  } while (0)

#endif  // VANTREL_TEST_FUZZ_FUZZ_CHECK_H_
