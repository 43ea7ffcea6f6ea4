// The block's own step of a flush: under buffer_mutex_, with the day's file
// already open and locked, the block is closed in place, the evidence of its
// intended append recorded behind it, written with one write, marked done
// and only then cleared. A write that fails leaves the block open in the
// memory for further lines and the next try; a previous run's block (the
// takeover) is written between its begin and end markers.
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "comm/autobuffer.h"
#include "comm/ptrbuffer.h"
#include "log/src/appender_append_lock.h"
#include "log/src/appender_block_evidence.h"
#include "log/src/appender_crash_seam.h"
#include "log/src/appender_held_locks.h"
#include "log/src/appender_mutex_handover.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

constexpr size_t kMarkSize = 512;
constexpr size_t kMarkerSize = 640;

}  // namespace

PieceResult VantrelLoggerAppender::__WriteBlockPiece(VantrelLoggerAppender& self,
                                                     AppendLock& lock, void*) {
  MutexHandover::WaitingLock buffer_lock(self.buffer_handover_, self.buffer_mutex_);
  if (self.buffer_ == nullptr) return kPieceGone;
  HeldAppenderLocks held(&self, true);
  PtrBuffer& block = self.buffer_->Data();
  char* bytes = static_cast<char*>(block.Ptr());
  if (LogCrypt::GetLogLength(bytes, block.Length()) == 0) return kPieceGone;

  const bool left_over = self.left_over_block_;  // closed already by the takeover
  if (!left_over) self.buffer_->CloseBlock();
  AppenderCrashSeamPoint(left_over ? kCrashTakeoverClosed : kCrashBlockClosed);
  if (left_over) {
    AutoBuffer marker(128);
    static const char kBegin[] = "~~~~~ begin of mmap ~~~~~\n";
    if (self.__WrapPlainBlock(kBegin, sizeof(kBegin) - 1, marker)) {
      self.__WriteFileLocked(marker.Ptr(), marker.Length(), self.file_, lock);
    }
  }

  char* evidence = self.__EvidenceArea();
  RecordBlockIntent(evidence, bytes, block.Length(),
                    BlockTarget{self.last_file_path_, fileno(self.file_), lock.FileLength()});
  AppenderCrashSeamPoint(kCrashBlockIntent);
  if (!self.__WriteFileLocked(bytes, block.Length(), self.file_, lock)) {
    ClearBlockEvidence(evidence);
    if (!left_over) self.buffer_->ReopenBlock();
    return kPieceFailed;
  }
  AppenderCrashSeamPoint(left_over ? kCrashTakeoverAppended : kCrashBlockAppended);
  RecordBlockDone(evidence);
  AppenderCrashSeamPoint(kCrashBlockRecorded);

  if (left_over) {
    char mark[kMarkSize] = {0};
    __GetMarkInfo(mark, sizeof(mark));
    char text[kMarkerSize] = {0};
    snprintf(text, sizeof(text), "~~~~~ end of mmap ~~~~~%s\n", mark);
    AutoBuffer marker(128);
    if (self.__WrapPlainBlock(text, strnlen(text, sizeof(text)), marker)) {
      self.__WriteFileLocked(marker.Ptr(), marker.Length(), self.file_, lock);
    }
    AppenderCrashSeamPoint(kCrashTakeoverDone);
    self.left_over_block_ = false;
  }
  self.__ClearBlock();
  return kPieceWritten;
}

bool VantrelLoggerAppender::__BlockWaiting(bool* open) {
  // Without buffer_mutex_, so that the flush waits for the buffer only once,
  // for its write. A buffer's deletion (Close) comes after every flush.
  if (block_has_lines_.load(std::memory_order_acquire)) {
    *open = true;
    return true;
  }
  MutexHandover::WaitingLock buffer_lock(buffer_handover_, buffer_mutex_);
  *open = buffer_ != nullptr;
  if (buffer_ == nullptr) return false;
  PtrBuffer& block = buffer_->Data();
  return LogCrypt::GetLogLength(static_cast<const char*>(block.Ptr()), block.Length()) != 0;
}

char* VantrelLoggerAppender::__EvidenceArea() {
  PtrBuffer& block = buffer_->Data();
  return static_cast<char*>(block.Ptr()) + block.MaxLength();
}

void VantrelLoggerAppender::__ClearBlock() {
  volatile char* magic = static_cast<char*>(buffer_->Data().Ptr());
  if (magic == nullptr) return;
  *magic = 0;
  // The magic goes first: a kill during the clear leaves no block behind,
  // and then no evidence about one.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ClearBlockEvidence(__EvidenceArea());
  buffer_->Clear();
  block_has_lines_.store(false, std::memory_order_release);
}
