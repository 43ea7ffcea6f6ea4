#include "log/src/fork_generation.h"

#include <pthread.h>

#include <atomic>

namespace {

std::atomic<uint32_t> g_fork_generation{0};

// Runs in the child alone, right after the fork.
void CountFork() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

// Registered when the library is loaded, before any appender exists.
const int kForkWatch = pthread_atfork(nullptr, nullptr, &CountFork);

}  // namespace

uint32_t ForkGeneration() {
  (void)kForkWatch;
  return g_fork_generation.load(std::memory_order_relaxed);
}
