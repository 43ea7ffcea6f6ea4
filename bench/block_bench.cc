// The block layer on its own: the secp256k1 key agreement each block buffer
// makes once, TEA encryption of a payload, a line appended to a block buffer
// (compress, encrypt, count) and the flush of a block the size at which the
// writer thread is woken.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/sample_blocks.h"
#include "comm/autobuffer.h"
#include "comm/ptrbuffer.h"
#include "log/src/ecc_curve.h"
#include "log/src/ecc_keys.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"
#include "log/src/log_formater.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "log/src/vantrel_log_config.h"

namespace {

using vantrel_bench::AllocationMeter;
using vantrel_bench::SampleBlockBuffer;

constexpr size_t kTeaPayload = 4096;
constexpr size_t kWakeLength = BUFFER_BLOCK_LENTH / 3;  // the writer thread's threshold

void BM_EcdhKeyPair(benchmark::State& state) {
  uint8_t pub[64], priv[32];
  AllocationMeter meter;
  for (auto _ : state) {
    if (MakeKeyPair(pub, priv, Secp256k1Curve()) != 1) state.SkipWithError("no key pair");
    benchmark::DoNotOptimize(pub);
  }
  meter.Report(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EcdhKeyPair);

void BM_EcdhSharedSecret(benchmark::State& state) {
  uint8_t server_pub[64], server_priv[32], pub[64], priv[32], secret[32];
  if (MakeKeyPair(server_pub, server_priv, Secp256k1Curve()) != 1 ||
      MakeKeyPair(pub, priv, Secp256k1Curve()) != 1) {
    state.SkipWithError("no key pair");
    return;
  }
  AllocationMeter meter;
  for (auto _ : state) {
    if (SharedSecret(server_pub, priv, secret, Secp256k1Curve()) != 1) {
      state.SkipWithError("no shared secret");
    }
    benchmark::DoNotOptimize(secret);
  }
  meter.Report(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EcdhSharedSecret);

// A 4 KB payload encrypted in place, as the appends into a block do.
void BM_TeaEncrypt4K(benchmark::State& state) {
  LogCrypt crypt(vantrel_bench::ServerKey().PublicHex().c_str());
  if (!crypt.IsCrypt()) {
    state.SkipWithError("no key agreed");
    return;
  }
  std::vector<char> payload(kTeaPayload);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 + 7);
  for (auto _ : state) {
    size_t remain = 0;
    crypt.EncryptInPlace(payload.data(), payload.size(), remain);
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTeaPayload));
}
BENCHMARK(BM_TeaEncrypt4K);

// Arg 0 picks deflate or zstd, arg 1 a server key.
std::string BlockKey(const benchmark::State& state) {
  return state.range(1) != 0 ? vantrel_bench::ServerKey().PublicHex() : std::string();
}

std::string BlockLabel(const benchmark::State& state) {
  return std::string(state.range(0) == kZstd ? "zstd" : "deflate") +
         (state.range(1) != 0 ? ", encrypted" : ", plain");
}

// One formatted line compressed, encrypted and counted into the open block;
// the block is flushed (untimed) whenever it reaches the writer's threshold.
void BM_BlockAppend(benchmark::State& state) {
  SampleBlockBuffer block(static_cast<int>(state.range(0)), BlockKey(state));
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!block.AppendLine(bytes)) state.SkipWithError("append failed");
    if (block.buffer().Data().Length() >= kWakeLength) {
      state.PauseTiming();
      AutoBuffer out(BUFFER_BLOCK_LENTH);
      block.buffer().Flush(out);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
  state.SetLabel(BlockLabel(state));
}
BENCHMARK(BM_BlockAppend)->ArgNames({"zstd", "key"})->ArgsProduct({{kZlib, kZstd}, {0, 1}});

// Closing a block of the writer's threshold size, copying it out and
// clearing the region; filling it is not timed.
void BM_BlockFlush(benchmark::State& state) {
  SampleBlockBuffer block(static_cast<int>(state.range(0)), BlockKey(state));
  int64_t flushed = 0, appended = 0;
  for (auto _ : state) {
    state.PauseTiming();
    while (block.buffer().Data().Length() < kWakeLength) {
      if (!block.AppendLine(appended)) {
        state.SkipWithError("append failed");
        break;
      }
    }
    AutoBuffer out(BUFFER_BLOCK_LENTH);
    state.ResumeTiming();
    block.buffer().Flush(out);
    flushed += static_cast<int64_t>(out.Length());
  }
  state.SetBytesProcessed(flushed);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(BlockLabel(state));
}
// Filling a block takes far longer than flushing it: a fixed count keeps the run short.
BENCHMARK(BM_BlockFlush)
    ->ArgNames({"zstd", "key"})
    ->ArgsProduct({{kZlib, kZstd}, {0, 1}})
    ->Iterations(200);

}  // namespace
