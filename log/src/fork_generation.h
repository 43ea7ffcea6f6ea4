// The fork generation of this process: 0 in the process that loaded the
// library, and one more in each child made by fork(), counted by a
// pthread_atfork child handler. An object that remembers the generation it
// was made in tells with one relaxed load whether it now runs in a forked
// child, whose memory is a copy of its owner's: the owner's threads do not
// exist there, its locks may be held by nobody, and shared mappings are still
// the owner's. Any thread may ask.
#ifndef VANTREL_LOG_SRC_FORK_GENERATION_H_
#define VANTREL_LOG_SRC_FORK_GENERATION_H_

#include <stdint.h>

uint32_t ForkGeneration();

#endif  // VANTREL_LOG_SRC_FORK_GENERATION_H_
