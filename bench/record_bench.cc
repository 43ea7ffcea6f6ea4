// The caller's side of a record: the level test, the flat interface's write
// with and without an appender hook, the record builder and the line
// formatter. None of these should touch the heap except the builder, which
// reserves its text once.
#include <stdarg.h>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "comm/ptrbuffer.h"
#include "comm/string_cast.h"
#include "comm/vantrel_logger.h"
#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"
#include "log/src/log_formater.h"

namespace {

using vantrel_bench::AllocationMeter;

// A hook that takes the record and does nothing, so only the caller's work is timed.
void SwallowRecord(const VantrelLoggerInfo_t* info, const char* log) {
  benchmark::DoNotOptimize(info);
  benchmark::DoNotOptimize(log);
}

// Sets the process-wide level and hook for one benchmark, restoring both after.
class FlatInterfaceScope {
 public:
  FlatInterfaceScope(VantrelLogLevel level, zet_vantrel_appender_t hook)
      : level_(zet_vantrel_Level()), hook_(zet_vantrel_SetAppender(hook)) {
    zet_vantrel_SetLevel(level);
  }
  ~FlatInterfaceScope() {
    zet_vantrel_SetLevel(level_);
    zet_vantrel_SetAppender(hook_);
  }
  FlatInterfaceScope(const FlatInterfaceScope&) = delete;
  FlatInterfaceScope& operator=(const FlatInterfaceScope&) = delete;

 private:
  VantrelLogLevel level_;
  zet_vantrel_appender_t hook_;
};

void BM_Formatter(benchmark::State& state) {
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  char area[16384];
  size_t n = 0;
  int64_t bytes = 0;
  AllocationMeter meter;
  for (auto _ : state) {
    PtrBuffer line(area, 0, sizeof(area));
    log_formater(&info, vantrel_bench::SampleBody(n++), line);
    bytes += static_cast<int64_t>(line.Length());
    benchmark::ClobberMemory();
  }
  meter.Report(state);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Formatter);

// Times one call of `record` per iteration with the given level and hook in
// place, and reports records per second and heap allocations per record.
template <typename Record>
void TimeRecords(benchmark::State& state, VantrelLogLevel level, zet_vantrel_appender_t hook,
                 Record record) {
  FlatInterfaceScope scope(level, hook);
  AllocationMeter meter;
  for (auto _ : state) record();
  meter.Report(state);
  state.SetItemsProcessed(state.iterations());
}

// A refused level: what every disabled log statement costs.
void BM_LevelRefused(benchmark::State& state) {
  TimeRecords(state, kLevelInfo, SwallowRecord, [] {
    VantrelLogLevel level = kLevelDebug;
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(zet_vantrel_IsEnabledFor(level));
  });
}
BENCHMARK(BM_LevelRefused);

// zet_vantrel_Write with ids to fill: arg 0 without a hook (the record is
// dropped), arg 1 handed to a hook that does nothing.
void BM_FlatWrite(benchmark::State& state) {
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  TimeRecords(state, kLevelAll, state.range(0) != 0 ? SwallowRecord : nullptr, [&info] {
    info.pid = info.tid = info.maintid = -1;
    zet_vantrel_Write(&info, vantrel_bench::SampleBody(0));
  });
  state.SetLabel(state.range(0) != 0 ? "to hook" : "no hook, dropped");
}
BENCHMARK(BM_FlatWrite)->Arg(0)->Arg(1);

void VPrintSample(VantrelLoggerInfo_t* info, const char* format, ...) {
  va_list args;
  va_start(args, format);
  zet_vantrel_VPrint(info, format, args);
  va_end(args);
}

// A printf-formatted record through the flat interface, expanded on the stack.
void BM_FlatVPrint(benchmark::State& state) {
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  TimeRecords(state, kLevelAll, SwallowRecord, [&info] {
    VPrintSample(&info, "user %d opened %s; sync finished in %d ms, %u items updated, ratio %.2f",
                 4711, "the settings page", 182, 3u, 0.87);
  });
}
BENCHMARK(BM_FlatVPrint);

// VantrelLogger with stream operators: built, filled and written to the hook.
void BM_LoggerStream(benchmark::State& state) {
  TimeRecords(state, kLevelAll, SwallowRecord, [] {
    VantrelLogger(kLevelInfo, "SettingsActivity", __FILE__, __func__, __LINE__, false, nullptr)
        << "user " << 4711 << " opened the settings page; sync finished in " << 182L << " ms, "
        << 3 << " items updated";
  });
}
BENCHMARK(BM_LoggerStream);

// VantrelLogger with "%_" and "%0".."%9" placeholders.
void BM_LoggerPlaceholders(benchmark::State& state) {
  TimeRecords(state, kLevelAll, SwallowRecord, [] {
    vantrel::comm::string_cast user(4711), page("the settings page"), ms(182), items(3);
    const vantrel::comm::string_cast* args[VantrelLogger::kMaxArgs] = {&user, &page, &ms, &items};
    VantrelLogger logger(kLevelInfo, "SettingsActivity", __FILE__, __func__, __LINE__, false,
                         nullptr);
    logger.DoTypeSafeFormat("user %_ opened %_; sync finished in %_ ms, %_ items updated (user %0)",
                            args);
  });
}
BENCHMARK(BM_LoggerPlaceholders);

}  // namespace
