/*
 * Walks blocks and damaged ranges together, taking whichever starts exactly at the bytes covered
 * so far.
 */
#include "support/decode_coverage.h"

namespace vantrel_test {

bool CoversInput(const VexaDecodeResult& result, size_t size) {
  size_t covered = 0;
  size_t block = 0, damage = 0;
  while (block < result.blocks.size() || damage < result.damage.size()) {
    if (block < result.blocks.size() && result.blocks[block].offset == covered) {
      covered += result.blocks[block++].size();
    } else if (damage < result.damage.size() && result.damage[damage].first == covered &&
               result.damage[damage].last >= covered) {
      // last is inclusive: a 4-byte block at 0 and damage from 4 to 9 cover 10 bytes.
      covered = result.damage[damage++].last + 1;
    } else {
      return false;
    }
  }
  return covered == size;
}

}  // namespace vantrel_test
