// Runs the test decoder over arbitrary files: block sequences that are
// truncated, mislabelled, over-long or badly compressed must end in an error
// text, never a crash, a hang or an unbounded allocation; the decoder is
// what every file-content test trusts.
#include <stdint.h>

#include <string>
#include <vector>

#include "test/fuzz/fuzz_check.h"
#include "test/fuzz/fuzz_input.h"
#include "tools/vexa/vexa_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  std::vector<uint8_t> key;
  if (in.Bool()) {
    std::string bytes = in.Text(32);
    key.assign(bytes.begin(), bytes.end());
    key.resize(32, 1);
  }
  const std::string file = in.Rest();
  VexaDecoder decoder(key);
  VexaDecodeResult result = decoder.Decode(file.data(), file.size());
  size_t text = 0;
  for (const VexaBlock& block : result.blocks) {
    FUZZ_CHECK(block.magic >= 6 && block.magic <= 13);
    FUZZ_CHECK(block.text.size() <= VexaDecoder::kMaxBlockText);
    text += block.text.size();
  }
  FUZZ_CHECK(result.Text().size() == text);
  return 0;
}
