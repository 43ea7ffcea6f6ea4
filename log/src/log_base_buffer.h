// LogBaseBuffer keeps one open log block in a fixed region of memory that it
// does not own (the appender's memory-mapped cache file, or a heap block):
// lines appended to it are compressed as one stream per block, encrypted
// with the buffer's LogCrypt, and counted in the block header, so that the
// open block survives a crash of the process. Flush closes the block, copies
// it out and clears the region. It also wraps single texts into finished
// plain blocks. Subclasses supply the compressor and the magic bytes.
//
// A region that already holds a valid header whose block fits is taken as a
// left-over block of an earlier run, to be flushed before any append; any
// other content is treated as no block. The first clear zeroes the whole
// region; after it the bytes behind the open block are always zero. Nothing
// is ever read or written outside the region.
//
// No lock: every call comes from the appender while it holds its buffer mutex.
#ifndef VANTREL_LOG_SRC_LOG_BASE_BUFFER_H_
#define VANTREL_LOG_SRC_LOG_BASE_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include "comm/ptrbuffer.h"

class AutoBuffer;
class LogCrypt;

class LogBaseBuffer {
 public:
  LogBaseBuffer(void* region, size_t size, bool compress, const char* pubkey);
  virtual ~LogBaseBuffer();
  LogBaseBuffer(const LogBaseBuffer&) = delete;
  LogBaseBuffer& operator=(const LogBaseBuffer&) = delete;

  // Compresses src into dest (at most room bytes); the bytes produced, or
  // (size_t)-1 on error. The bytes of dest after those produced keep the
  // zeros they held.
  virtual size_t Compress(const void* src, size_t len, void* dest, size_t room) = 0;
  // Closes the open block (if it has payload) into out; clears the region.
  virtual void Flush(AutoBuffer& out);
  // Opens a new block: clears the region and writes a fresh header.
  virtual bool Reset();
  virtual uint8_t SyncMagic() const = 0;
  virtual uint8_t AsyncMagic() const = 0;

  // Appends one line to the open block, opening one when none is. The line
  // is compressed and encrypted in place in the region: nothing is
  // allocated, so a line is either wholly in the block or not at all.
  bool Write(const void* data, size_t len);
  // Writes the text as one finished plain block into out; the region is untouched.
  bool Write(const void* data, size_t len, AutoBuffer& out);

  PtrBuffer& Data() { return data_; }
  // The buffer's block layout and encryption (what became of its key text).
  const LogCrypt& Crypt() const { return *crypt_; }
  // End hour and tail byte; the view then covers the whole block.
  void CloseBlock();
  // Undoes CloseBlock of this buffer's open block (its stream goes on), for
  // a block that could not be written: the tail byte goes and the end hour
  // is the begin hour again, so that further lines can be appended.
  void ReopenBlock();
  // Sets the view over a left-over block of the region, or over nothing.
  void RecoverLength();
  // Zeroes the whole region: no block is open afterwards. With CloseBlock it
  // lets a caller hand a closed block on straight from the region and clear
  // it only once it is safe elsewhere.
  void Clear();

 protected:
  bool IsCompress() const { return is_compress_; }
  bool IsCrypt() const { return is_crypt_; }

 private:
  PtrBuffer data_;
  bool is_compress_;
  LogCrypt* crypt_;
  bool is_crypt_;
  size_t remain_plain_len_;
  // Until the first clear the region may hold anything behind the open block;
  // from then on it holds zeros there, so a clear needs only the block's bytes.
  bool region_unknown_;
};

#endif  // VANTREL_LOG_SRC_LOG_BASE_BUFFER_H_
