// VantrelLoggerAppender: one output channel. It owns the settings of one log
// (directories, file-name prefix, mode, compression, key), the block buffer
// over the 153600-byte memory of the mapped cache file (or a heap block), the
// writer thread, the open dated log file and the locks guarding them.
//
// Threads: any thread may write records, change settings and ask the path
// queries; the writer thread and the delayed housekeeping tasks run beside.
// Asynchronous records are formatted on their writers' threads; one writer
// at a time appends the queued lines of all (line_queue_), and each write
// returns once its line is in the block.
// Locks, in order: sg_dir_mutex, then file_mutex_, then the day file's
// append lock (an flock that another process may hold), then
// buffer_mutex_. buffer_mutex_ is taken inside file_mutex_ to wrap a notice
// into a plain block and, in a flush, only for the block's one write into
// the file chosen, opened and locked before: asynchronous writes never wait
// for a move, another process's lock or a free-space query. The condition's
// own mutex is taken alone by the writer, by Close and by SetMode's writer
// start. The flags and limits are read without a lock.
//
// Crash safety: a block leaves the buffer memory (the mapped cache file) only
// once a file holds all of it; a failed append keeps it for the next try.
// Behind the block the appender records the intended append (file, offset,
// length, checksum) and its completion, and the takeover at open reads that
// evidence to tell a block already written from one that is not. The
// appender holds an exclusive lock on its cache file while open; one that
// cannot get it works on a heap block and says so in its log file. In a
// forked child the appender belongs to the parent: the child's calls write,
// clear and close nothing, and its records are dropped. Close waits for the
// writes that passed its closed test, so a write that returned has its line
// in a file or in the cache file.
//
// Life: constructed (its constructor opens it) -> open -> Close -> freed by
// Release, directly or 5000 ms after DelayRelease. Never reopened, never copied.
// A pending housekeeping task holds the appender: Release drops the owner's
// hold, and whoever drops the last hold frees the object, so no task ever
// reaches a freed appender.
#ifndef VANTREL_LOG_SRC_ZET_VANTREL_APPENDER_H_
#define VANTREL_LOG_SRC_ZET_VANTREL_APPENDER_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

#include <atomic>
#include <string>
#include <vector>

#include <boost/iostreams/device/mapped_file.hpp>

#include "comm/export.h"
#include "comm/unix/thread/condition.h"
#include "comm/unix/thread/mutex.h"
#include "comm/unix/thread/thread.h"
#include "comm/vantrel_types.h"
#include "log/src/appender_cache_owner.h"
#include "log/src/appender_line_queue.h"
#include "log/src/appender_mutex_handover.h"
#include "log/src/vantrel_log_config.h"

class AppendLock;
class AutoBuffer;
class LogBaseBuffer;

// What became of a piece offered to an open day's file: in it whole, not
// written (the file is as before), or nothing left to write.
enum PieceResult { kPieceWritten, kPieceFailed, kPieceGone };

class VANTREL_EXPORT VantrelLoggerAppender {
 public:
  // Builds an appender on the heap; never null. When its open failed it stays closed.
  static VantrelLoggerAppender* NewInstance(const VantrelLogConfig& config);
  // Closes the appender now (when open) and frees it 5000 ms later on a detached thread.
  static void DelayRelease(VantrelLoggerAppender* appender);
  // Closes and frees the appender (null does nothing); sets the pointer to null.
  static void Release(VantrelLoggerAppender*& appender);

  // Sets every member to its default, then opens with the settings.
  explicit VantrelLoggerAppender(const VantrelLogConfig& config);
  // Destroys the members only: Release closes before it destroys.
  ~VantrelLoggerAppender();
  VantrelLoggerAppender(const VantrelLoggerAppender&) = delete;
  VantrelLoggerAppender& operator=(const VantrelLoggerAppender&) = delete;

  // An empty log directory leaves the appender closed, with one console line.
  void Open(const VantrelLogConfig& config);
  // Waits for the writes already past their closed test, so it must not be
  // called from inside a Write of this appender (a console echo's handler).
  void Close();

  // One record (info may be null: the appender's own lines). Leaves errno as it was.
  void Write(const VantrelLoggerInfo_t* info, const char* log);
  // A printf-formatted notice, written as one plain block into the day's file.
  void WriteTips2File(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void SetMode(VantrelAppenderMode mode);
  // Wakes the writer thread.
  void Flush();
  // Writes the open block on the caller's thread (nothing in the synchronous mode).
  void FlushSync();

  // Copy the log (cache) directory into buf, cut to len - 1 characters and
  // zero-filled; false for a null buffer, length 0 or an empty directory.
  bool GetCurrentLogPath(char* buf, unsigned int len);
  bool GetCurrentLogCachePath(char* buf, unsigned int len);

  void SetConsoleLog(bool is_open);
  // 0 switches the size split off.
  void SetMaxFileSize(uint64_t max_byte_size);
  // Values below 86400 seconds are ignored.
  void SetMaxAliveDuration(int64_t max_time);

  // Appends the existing files of the day `timespan` days back (log directory
  // first, then the cache directory). False only for an empty log directory.
  bool GetfilepathFromTimespan(int timespan, const char* prefix,
                               std::vector<std::string>& filepath_vec);
  // Appends the file names that day's records go to (they need not exist).
  bool MakeLogfileName(int timespan, const char* prefix, std::vector<std::string>& filepath_vec);

  // Writes the block into a dated dump file beside the logs and returns a
  // text naming it with the first 512 bytes in hex; "" on failure. The text
  // belongs to the calling thread until its next Dump. Leaves errno as it was.
  const char* Dump(const void* buffer, unsigned long len);

 private:
  friend struct AppenderTestAccess;  // test/support: reaches the internal steps

  // Write paths and writer thread.
  void __AsyncLogThread();
  void __WriteSync(const VantrelLoggerInfo_t* info, const char* log);
  void __WriteAsync(const VantrelLoggerInfo_t* info, const char* log);
  // The combining writer's turn: appends the batch's lines under
  // buffer_mutex_, each as one record (self: the appender).
  VANTREL_HIDDEN static void __AppendQueuedLines(void* self, LineBatch& batch);
  // One line into the open block (the warning instead from 4/5 full); true
  // when the writer thread is to be woken. Under buffer_mutex_, with a buffer.
  VANTREL_HIDDEN bool __AppendLine(const QueuedLine& line);
  // Moves the open block into the day's file: the file is chosen, opened
  // and locked under file_mutex_ alone; buffer_mutex_ is taken only for the
  // block's one write. The block is cleared only once a file holds all of
  // it, with evidence of that left behind it first; a failed write keeps it
  // open for more lines and the next try. False when the appender has no
  // block buffer (closed).
  VANTREL_HIDDEN bool __FlushBlockToFile(bool move_file);
  // The block's write into the open, locked file_ (a PieceWriter).
  VANTREL_HIDDEN static PieceResult __WriteBlockPiece(VantrelLoggerAppender& self,
                                                      AppendLock& lock, void* piece);
  // Zeroes the buffer memory, the block's magic byte first, then the
  // evidence, so that a kill part-way leaves no block behind. Under
  // buffer_mutex_.
  VANTREL_HIDDEN void __ClearBlock();
  // The evidence area behind the block buffer's region. Under buffer_mutex_.
  VANTREL_HIDDEN char* __EvidenceArea();
  // A block with payload waits (a previous run's kept block too); open:
  // the appender has a block buffer. Takes buffer_mutex_.
  VANTREL_HIDDEN bool __BlockWaiting(bool* open);
  // True while the appender runs in the process that opened it (not in a
  // forked child).
  VANTREL_HIDDEN bool __InOwnerProcess() const;

  // Open's steps. The memory for the buffer: the owned, allocated and mapped
  // cache file, else a heap block, with the reason in notice (null when even
  // that fails, or the mapping has no memory). Then, under both mutexes, the
  // takeover of a previous run's block, which the evidence behind it may
  // show to be in a file already.
  VANTREL_HIDDEN char* __PrepareMemory(const char* cache_path, bool* mapped, char* notice,
                                       size_t notice_len);
  VANTREL_HIDDEN void __TakeOverPreviousBlock();

  // File output; all but __AppendFile and __WriteTips2Console under file_mutex_.
  void __Log2File(const void* data, unsigned long len, bool move_file);
  // __Log2File's work, for a caller that holds file_mutex_; true when a file has the bytes.
  VANTREL_HIDDEN bool __Log2FileLocked(const void* data, unsigned long len, bool move_file);
  // Writes one piece into the open, locked file_ (self: the appender).
  typedef PieceResult (*PieceWriter)(VantrelLoggerAppender& self, AppendLock& lock, void* piece);
  // Chooses the day's file (the space query, the move of the day's cache
  // file), opens it, takes its append lock and lets writer write the piece;
  // the other directory when that fails. True when a file has the piece.
  VANTREL_HIDDEN bool __WritePiece(bool move_file, PieceWriter writer, void* piece);
  VANTREL_HIDDEN static PieceResult __WritePlainPiece(VantrelLoggerAppender& self,
                                                      AppendLock& lock, void* piece);
  // The day's cache file appended to the log directory's and removed.
  VANTREL_HIDDEN bool __MoveDayCacheFile(const std::string& cache_path,
                                         const std::string& log_path);
  bool __OpenLogFile(const std::string& log_dir);
  bool __WriteFile(const void* data, unsigned long len, FILE* file);
  // The write of __WriteFile under the file's append lock, already held:
  // one write, cut back out when it fails; the failure's reason goes to the
  // console and into the file once per streak of failures.
  VANTREL_HIDDEN bool __WriteFileLocked(const void* data, unsigned long len, FILE* file,
                                        AppendLock& lock);
  // The streak's notice block, when it has not reached a file yet.
  VANTREL_HIDDEN void __WritePendingErrorNotice(FILE* file, AppendLock& lock);
  static void __WriteTips2Console(const char* tips_format, ...)
      __attribute__((format(printf, 1, 2)));
  void __CloseLogFile();
  bool __CacheLogs();
  // Moves the source onto the end of the destination exactly once, also
  // across a kill (appender_file_move.h): true when its bytes are there and it is gone.
  static bool __AppendFile(const std::string& src_file, const std::string& dst_file);
  static void __GetMarkInfo(char* info, unsigned long info_len);
  // Wraps raw bytes into one plain block under buffer_mutex_; false when the
  // appender has no block buffer (closed) or the bytes are empty.
  VANTREL_HIDDEN bool __WrapPlainBlock(const void* data, size_t len, AutoBuffer& out);

  // File naming and listing.
  void __MakeLogFileName(const timeval& tv, const std::string& logdir, const char* prefix,
                         const std::string& fileext, char* filepath, unsigned int len);
  long __GetNextFileIndex(const std::string& fileprefix, const std::string& fileext);
  static void __GetFileNamesByPrefix(const std::string& logdir, const std::string& fileprefix,
                                     const std::string& fileext,
                                     std::vector<std::string>& filename_vec);
  static void __GetFilePathsFromTimeval(const timeval& tv, const std::string& logdir,
                                        const char* prefix, const std::string& fileext,
                                        std::vector<std::string>& filepath_vec);
  static std::string __MakeLogFileNamePrefix(const timeval& tv, const char* prefix);

  // Housekeeping: old-file deletion and cache moves, run as delayed tasks.
  void __DelTimeoutFile(const std::string& log_path);
  void __MoveOldFiles(const std::string& src_path, const std::string& dest_path,
                      const std::string& nameprefix);
  // Starts the delayed tasks; each holds the appender until it has run.
  VANTREL_HIDDEN void __StartDelTimeoutTask(const std::string& dir, int64_t delay_ms);
  VANTREL_HIDDEN void __StartMoveOldFilesTask(const std::string& cachedir,
                                              const std::string& logdir,
                                              const std::string& nameprefix, int64_t delay_ms);
  VANTREL_HIDDEN static void __RunDelTimeoutTask(VantrelLoggerAppender* self, const std::string& dir);
  VANTREL_HIDDEN static void __RunMoveOldFilesTask(VantrelLoggerAppender* self,
                                                   const std::string& cachedir,
                                                   const std::string& logdir,
                                                   const std::string& nameprefix);
  VANTREL_HIDDEN void __AcquireHold();
  // Drops one hold; the last one frees the appender (which must be closed by then).
  VANTREL_HIDDEN static void __ReleaseHold(VantrelLoggerAppender* self);

  VantrelLogConfig config_;
  LogBaseBuffer* buffer_ = nullptr;
  boost::iostreams::mapped_file cache_map_;
  Thread async_thread_;
  Mutex buffer_mutex_;
  Mutex file_mutex_;
  FILE* file_ = nullptr;
  int64_t file_open_time_ = 0;
  std::atomic<bool> console_log_{false};
  std::atomic<bool> closed_{true};
  Condition buffer_cond_;
  std::atomic<uint64_t> max_file_size_{0};
  std::atomic<int64_t> max_alive_duration_{10 * 24 * 60 * 60};
  int64_t last_open_time_ = 0;
  uint64_t last_open_tick_ = 0;
  char last_file_path_[1024] = {0};

  // The streak of failed writes (under file_mutex_): its errno (0: none),
  // the file that failed, and whether its notice is in a file yet.
  int write_error_ = 0;
  char write_error_path_[1024] = {0};
  bool write_error_noted_ = false;
  // The last flush could not write its block, which stays in the buffer.
  std::atomic<bool> block_kept_{false};
  // The buffer holds a previous run's closed block that still waits for a
  // file: no line can join it (under buffer_mutex_).
  bool left_over_block_ = false;
  // Set by each append, cleared with the block: a flush that finds it clear
  // asks the buffer itself, one that finds it set goes to its file first.
  std::atomic<bool> block_has_lines_{false};
  // Writes between their closed_ test and their return: Close waits for them.
  std::atomic<int> writes_in_flight_{0};

  // Owner's hold plus one per pending housekeeping task.
  std::atomic<int> holds_{1};

  // The exclusive lock on the cache file while the buffer lives in it.
  CacheFileOwner cache_owner_;
  // Fork generation of the process that opened the appender.
  uint32_t fork_generation_ = 0;

  // Asynchronous lines waiting for the writer that appends them all.
  LineQueue line_queue_;
  // Lets flushes, notices and the close take buffer_mutex_ before the next
  // line of a combining writer.
  MutexHandover buffer_handover_;
};

// Renders up to 4096 bytes of text showing the block in hex; "" for a null
// block or length 0. The text belongs to the calling thread until its next
// call. Leaves errno as it was. Needs no appender.
extern "C" VANTREL_EXPORT const char* zet_vantrel_memory_dump(const void* buffer,
                                                              unsigned long len);

#endif  // VANTREL_LOG_SRC_ZET_VANTREL_APPENDER_H_
