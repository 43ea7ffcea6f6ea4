// Runs the log-file reader over arbitrary files: block sequences that are
// truncated, mislabelled, over-long or badly compressed must become damaged
// ranges, never a crash, a hang or an unbounded allocation; every byte is in
// a block or in a damaged range. A good block put before the fuzzed bytes
// always decodes, and one put behind them is never lost to damage: reading
// resumes at it, unless a block that began earlier holds it.
#include <stdint.h>

#include <string>
#include <vector>

#include "test/fuzz/fuzz_check.h"
#include "test/fuzz/fuzz_input.h"
#include "test/support/block_fixture.h"
#include "test/support/decode_coverage.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

// No byte of either block looks like a magic (6 to 13), so no other block
// can seem to start inside them.
const char kLeadText[] = "lead block";
const char kTrailText[] = "trail block";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  std::vector<uint8_t> key;
  if (in.Bool()) {
    std::string bytes = in.Text(32);
    key.assign(bytes.begin(), bytes.end());
    key.resize(32, 1);
  }
  const uint8_t frame = in.Integral<uint8_t>();
  const bool lead = (frame & 1) != 0, trail = (frame & 2) != 0;
  std::string file = lead ? vantrel_test::PlainBlock(kLeadText) : std::string();
  file += in.Rest();
  const size_t trail_at = file.size();
  if (trail) file += vantrel_test::PlainBlock(kTrailText);

  VexaDecoder decoder(key);
  VexaDecodeResult result = decoder.Decode(file.data(), file.size());
  size_t text = 0;
  for (const VexaBlock& block : result.blocks) {
    FUZZ_CHECK(block.magic >= 6 && block.magic <= 13);
    FUZZ_CHECK(block.text.size() <= VexaDecoder::kMaxBlockText);
    text += block.text.size();
  }
  FUZZ_CHECK(result.Text().size() == text);
  FUZZ_CHECK(vantrel_test::CoversInput(result, file.size()));
  FUZZ_CHECK(result.ok() == result.damage.empty());
  if (lead) {
    FUZZ_CHECK(!result.blocks.empty() && result.blocks[0].offset == 0 &&
               result.blocks[0].text == kLeadText);
  }
  if (trail) {
    bool held = false;
    for (const VexaBlock& block : result.blocks) {
      if (block.offset == trail_at) held = block.text == kTrailText;
      if (block.offset < trail_at && block.offset + block.size() > trail_at) held = true;
    }
    FUZZ_CHECK(held);
  }
  return 0;
}
