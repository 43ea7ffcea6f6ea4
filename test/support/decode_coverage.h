// Test helper: whether a decode result accounts for every byte of its input:
// its blocks and damaged ranges, taken in input order, cover [0, size)
// without a gap or an overlap.
#ifndef VANTREL_TEST_SUPPORT_DECODE_COVERAGE_H_
#define VANTREL_TEST_SUPPORT_DECODE_COVERAGE_H_

#include <stddef.h>

#include "tools/vexa/vexa_decoder.h"

namespace vantrel_test {

bool CoversInput(const VexaDecodeResult& result, size_t size);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_DECODE_COVERAGE_H_
