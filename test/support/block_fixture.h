// Finished log blocks made with the library's own block buffers, for tests
// that put log files together (and damage them) byte by byte. The sequence
// number and both hours are set to fixed values, so that the bytes depend
// neither on the time of day nor on the blocks made before.
#ifndef VANTREL_TEST_SUPPORT_BLOCK_FIXTURE_H_
#define VANTREL_TEST_SUPPORT_BLOCK_FIXTURE_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace vantrel_test {

enum class BlockKind { kZlib, kZstd };

constexpr uint8_t kFixtureHour = 1;

// One asynchronous block of the lines: compressed, and encrypted when pubkey
// (128 hex digits) is not empty.
std::string AsyncBlock(BlockKind kind, const std::vector<std::string>& lines,
                       const std::string& pubkey = std::string());
// One plain block of the text, as the synchronous mode and notices write it.
std::string PlainBlock(const std::string& text);
// An unencrypted asynchronous block of size bytes of 'x', compressed as the
// writer's streams are (flushed, never finished), without the writer's
// region limit: a decompression bomb once size passes the reader's cap.
std::string BombBlock(BlockKind kind, size_t size);
// Sets the begin and end hour of the block that starts at block[0].
void SetBlockHours(std::string* block, uint8_t hour);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_BLOCK_FIXTURE_H_
