// The log reader: MB/s of input for files of the four kinds (deflate or
// zstd, with or without a server key) made with the library's own block
// buffers, read in process and by vexa_decode as a program, beside zstd -d
// and zcat as programs over the same text (compressed by zstd and gzip at
// their default levels); and time per MB of input on crafted framing, a
// header every 9 bytes each claiming about half the file, at growing sizes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/sample_blocks.h"
#include "comm/autobuffer.h"
#include "comm/ptrbuffer.h"
#include "log/src/log_formater.h"
#include "log/src/vantrel_log_config.h"
#include "tools/vexa/hex_bytes.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

using vantrel_bench::SampleBlockBuffer;
using vantrel_bench::ScratchDir;
using vantrel_bench::ServerKey;

constexpr size_t kText = 48 << 20;  // Text bytes in each sample file.
constexpr size_t kWakeLength = BUFFER_BLOCK_LENTH / 3;  // The writer thread's threshold.

ScratchDir& Scratch() {
  static ScratchDir dir;
  return dir;
}

std::string FileName(int compress, bool key) {
  return Scratch().path() + "/" + (compress == kZstd ? "zstd" : "deflate") + (key ? "-key" : "") +
         ".vexa";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

// A log file of blocks of the writer's wake size, its text and its path.
struct SampleFile {
  std::string bytes;
  std::string path;
};

const SampleFile& Sample(int compress, bool key) {
  static std::map<int, SampleFile> files;
  SampleFile& file = files[compress * 2 + (key ? 1 : 0)];
  if (!file.bytes.empty()) return file;
  SampleBlockBuffer block(compress, key ? ServerKey().PublicHex() : std::string());
  std::string text;
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  char area[16384];
  for (size_t i = 0; text.size() < kText; ++i) {
    // Each line stamped a little later, as records are: the text repeats no
    // more than an application's does.
    vantrel_bench::AdvanceRecordTime(info);
    PtrBuffer line(area, 0, sizeof(area));
    log_formater(&info, vantrel_bench::SampleBody(i * 7919), line);
    if (!block.buffer().Write(area, line.Length())) abort();
    text.append(area, line.Length());
    if (block.buffer().Data().Length() >= kWakeLength || text.size() >= kText) {
      AutoBuffer out(BUFFER_BLOCK_LENTH);
      block.buffer().Flush(out);
      file.bytes.append(static_cast<const char*>(out.Ptr()), out.Length());
    }
  }
  file.path = FileName(compress, key);
  WriteFile(file.path, file.bytes);
  const std::string text_path = Scratch().path() + "/text";
  if (access((text_path + ".zst").c_str(), F_OK) != 0) {
    WriteFile(text_path, text);
    const std::string pack = "zstd -q -k -f " + text_path + " && gzip -k -f " + text_path;
    if (system(pack.c_str()) != 0) abort();
  }
  return file;
}

// Throws the text away, counting it.
class CountingSink : public VexaSink {
 public:
  void Block(const VexaBlock&, const BlockText& text) override { text_ += text.size(); }
  void Damage(const VexaDamage&) override { ++damage_; }
  size_t text_ = 0, damage_ = 0;
};

std::string KindLabel(const benchmark::State& state) {
  return std::string(state.range(0) == kZstd ? "zstd" : "deflate") +
         (state.range(1) != 0 ? ", key" : ", no key");
}

// Decoding a whole sample file in process.
void BM_DecodeInProcess(benchmark::State& state) {
  const bool key = state.range(1) != 0;
  const SampleFile& file = Sample(static_cast<int>(state.range(0)), key);
  const VexaDecoder decoder(key ? ServerKey().private_key : std::vector<uint8_t>());
  for (auto _ : state) {
    CountingSink sink;
    decoder.Decode(file.bytes.data(), file.bytes.size(), &sink);
    if (sink.damage_ != 0 || sink.text_ < kText) state.SkipWithError("damage");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.bytes.size()));
  state.SetLabel(KindLabel(state));
}
BENCHMARK(BM_DecodeInProcess)
    ->ArgNames({"zstd", "key"})
    ->ArgsProduct({{kZlib, kZstd}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

int64_t FileSize(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fclose(f);
  return size;
}

// A program run over one file, its text thrown away: vexa_decode over a
// sample file (args 0, 1: compressor, key), or arg 2 names zstd -d (1) or
// zcat (2) over the same text.
void BM_DecodeProgram(benchmark::State& state) {
  const bool key = state.range(1) != 0;
  const SampleFile& file = Sample(static_cast<int>(state.range(0)), key);
  std::string command, path = file.path, label = "vexa_decode, " + KindLabel(state);
  if (state.range(2) == 0) {
    command = std::string(VANTREL_VEXA_DECODE) +
              (key ? " --key " + BytesToHex(ServerKey().private_key) : std::string()) + " ";
  } else {
    path = Scratch().path() + (state.range(2) == 1 ? "/text.zst" : "/text.gz");
    command = state.range(2) == 1 ? "zstd -q -d -c " : "zcat ";
    label = state.range(2) == 1 ? "zstd -d" : "zcat";
  }
  command += path + " > /dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) state.SkipWithError("the program failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.SetLabel(label);
}
BENCHMARK(BM_DecodeProgram)
    ->ArgNames({"zstd", "key", "other"})
    ->Args({kZlib, 0, 0})
    ->Args({kZlib, 1, 0})
    ->Args({kZstd, 0, 0})
    ->Args({kZstd, 1, 0})
    ->Args({kZstd, 0, 1})
    ->Args({kZlib, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A header every 9 bytes, each claiming about half the input (its tail on a
// zero sequence byte), magic arg 1 (8 plain, 9 deflate); arg 0 MB of input.
std::string CraftedFraming(size_t size, uint8_t magic) {
  std::string bytes(size, '\0');
  const uint32_t length = static_cast<uint32_t>(size / 2 / 9 * 9);
  for (size_t at = 0; at + 9 <= size; at += 9) {
    bytes[at] = static_cast<char>(magic);
    bytes[at + 3] = bytes[at + 4] = 1;
    for (int i = 0; i < 4; ++i) bytes[at + 5 + i] = static_cast<char>(length >> (8 * i));
  }
  return bytes;
}

void BM_DecodeCraftedFraming(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string bytes = CraftedFraming(size, static_cast<uint8_t>(state.range(1)));
  const VexaDecoder decoder;
  for (auto _ : state) {
    CountingSink sink;
    decoder.Decode(bytes.data(), bytes.size(), &sink);
    benchmark::DoNotOptimize(sink.text_);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["s/MB"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(state.range(1) == 8 ? "plain magic" : "deflate magic");
}
BENCHMARK(BM_DecodeCraftedFraming)
    ->ArgNames({"MB", "magic"})
    ->ArgsProduct({{1, 3, 10}, {8, 9}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
