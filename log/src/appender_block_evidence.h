// BlockEvidence: what the appender leaves in the buffer memory about the
// append of its block, so that the takeover after a kill knows whether the
// block reached a file instead of guessing from the files' bytes. It lives in
// a fixed area at the end of the memory that no block uses (the block buffer
// is made over the memory before it).
//
// Before the append, under the file's append lock, an intent names the file
// (path, device and inode), the offset where the block begins (the file's
// length then), the block's length and checksum; after the append returned,
// a done mark follows, which carries the intent's own checksum. Both are
// cleared with the block, right after its magic. A kill before the intent
// leaves no evidence (the block was not written); after the done mark, the
// evidence says it was; in between, the file named is read at the offset.
// Each part has its own validity check, so a kill part-way through writing
// one leaves it invalid, which reads as "not recorded".
//
// Under the appender's buffer mutex; the area is kBlockEvidenceSize bytes.
#ifndef VANTREL_LOG_SRC_APPENDER_BLOCK_EVIDENCE_H_
#define VANTREL_LOG_SRC_APPENDER_BLOCK_EVIDENCE_H_

#include <stddef.h>
#include <stdint.h>

// Room the evidence takes at the end of the buffer memory.
constexpr size_t kBlockEvidenceSize = 1152;

struct BlockTarget {
  const char* path;  // the file the block is appended to
  int fd;            // its descriptor, for device and inode
  int64_t offset;    // its length before the append
};

// The intent, before the block's bytes go to the file.
void RecordBlockIntent(char* area, const char* block, size_t len, const BlockTarget& target);
// The done mark, once the append returned with every byte written.
void RecordBlockDone(char* area);
// Zeroes the area (the done mark first).
void ClearBlockEvidence(char* area);

enum BlockEvidence {
  kBlockNotWritten,  // no valid evidence for these bytes: the block must be written
  kBlockWritten,     // the block is whole in the file named (or was, before a move)
};

// What the area says about the block (its bytes as they lie in the memory).
// Without a done mark the file named is read; a torn copy of the block at
// the file's end (a kill inside the write) is cut off under the file's
// append lock, so that the block can be written whole again.
BlockEvidence ReadBlockEvidence(const char* area, const char* block, size_t len);

#endif  // VANTREL_LOG_SRC_APPENDER_BLOCK_EVIDENCE_H_
