// The hand-off of lines between writers alone: 1 to 8 threads append lines
// of about 185 bytes through one LineQueue whose append reads each line and
// nothing more (no compression, no buffer), so what the lines cost is what
// queueing, combining, waiting and waking cost. items_per_second: the lines
// of all threads per second of wall time.
#include <stdint.h>
#include <string.h>

#include <benchmark/benchmark.h>

#include "log/src/appender_line_queue.h"

namespace {

constexpr size_t kLineLength = 185;

LineQueue g_queue;
uint64_t g_checksum = 0;  // only the combiner touches it

void ReadLines(void*, LineBatch& batch) {
  while (QueuedLine* line = batch.Next()) {
    uint64_t sum = 0;
    for (size_t i = 0; i < line->length(); ++i) sum += static_cast<unsigned char>(line->data()[i]);
    g_checksum += sum;
  }
}

void BM_LineQueueHandOff(benchmark::State& state) {
  char text[kLineLength];
  memset(text, 'a' + state.thread_index(), sizeof(text));
  for (auto _ : state) {
    QueuedLine line(text, sizeof(text), false);
    g_queue.Append(line, &ReadLines, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) benchmark::DoNotOptimize(g_checksum);
}
BENCHMARK(BM_LineQueueHandOff)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
