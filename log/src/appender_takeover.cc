// The takeover at open: a block that a previous run left in the cache file
// goes into today's file between the begin and end markers and is cleared
// only then. Whether the killed run had appended it already is read from the
// evidence that run left behind the block (appender_block_evidence.h), never
// guessed from the files' bytes: a block with evidence of its append is only
// cleared, any other block is written, so no record is lost or written
// twice. A block whose last encrypted append was cut short is first put
// back as it was before that append. A block that no file takes stays in
// the memory, closed, until a later flush, the close or the next open
// writes it.
#include "log/src/appender_append_guard.h"
#include "log/src/appender_block_evidence.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"
#include "log/src/zet_vantrel_appender.h"

void VantrelLoggerAppender::__TakeOverPreviousBlock() {
  PtrBuffer& data = buffer_->Data();
  // A kill inside an encrypted append: the block as it was before that line.
  RepairInterruptedAppend(static_cast<char*>(data.Ptr()), data.MaxLength());
  const char* region = static_cast<const char*>(data.Ptr());
  if (LogCrypt::GetLogLength(region, data.Length()) != 0) {
    // The block as the killed run left it: closed in place, or still open,
    // where its tail position holds a zero like the tail.
    const size_t found_len = data.Length() + LogCrypt::TailLength();
    if (ReadBlockEvidence(__EvidenceArea(), region, found_len) == kBlockNotWritten) {
      ClearBlockEvidence(__EvidenceArea());
      buffer_->CloseBlock();
      left_over_block_ = true;
      block_has_lines_ = true;
      return;
    }
  }
  __ClearBlock();
}
