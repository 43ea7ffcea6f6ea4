// LineQueue combines the asynchronous appends of one appender: a writer puts
// its formatted line in the queue, and whichever writer holds the combining
// role appends every queued line, oldest first, while the others wait for
// their own line. A writer returns only once its line was appended (or
// dropped, when the appender has no block any more), so a write that returned
// is in the block. Lines of one thread stay in order: a thread has one line
// in the queue at a time.
//
// The role stays with one writer for a turn, since the compressor's state
// then stays in one processor's cache: the combiner keeps appending while
// lines come, waits up to kLingerNs for more when the queue runs dry after
// several writers waited at once, and passes the role, with the lines still
// queued, to the oldest waiter once its turn of about kTurnNs is over (that
// bounds how long its own write takes).
//
// Memory: a queued line lives on its writer's stack until that writer
// returns, so the queue holds at most one line per writing thread and owns no
// memory. A waiter spins up to kSpinNs (on 64-bit ARM in the processor's
// low-power wait for an event) and then sleeps on its line's futex word
// until the line is appended or the role is passed to it. Sleepers are woken
// by a writer that was awake when its own line was appended, where there is
// one, so that the combiner need not make those calls.
//
// Any thread may append. The append callback runs on the combining thread,
// with nothing of the queue's held but the role; it takes the appender's
// buffer mutex itself.
#ifndef VANTREL_LOG_SRC_APPENDER_LINE_QUEUE_H_
#define VANTREL_LOG_SRC_APPENDER_LINE_QUEUE_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>

class LineQueue;

// One formatted line waiting to be appended; its writer's own, on its stack.
// The state its writer watches has a cache line of its own, so that the
// watching does not pull the rest away from the combiner.
class alignas(64) QueuedLine {
 public:
  QueuedLine(const char* data, size_t length, bool fatal)
      : data_(data), length_(length), fatal_(fatal) {}
  QueuedLine(const QueuedLine&) = delete;
  QueuedLine& operator=(const QueuedLine&) = delete;

  const char* data() const { return data_; }
  size_t length() const { return length_; }
  // The record is fatal: its append wakes the writer thread.
  bool fatal() const { return fatal_; }

 private:
  friend class LineQueue;
  friend class LineBatch;

  // Sleeping writers whose lines are appended, left to this line's writer
  // to wake when it returns, so that the combiner need not.
  static constexpr size_t kWakesLeft = 4;

  // Wakes the sleepers left to this writer (its line is appended).
  void WakeLeftSleepers();

  const char* data_;
  size_t length_;
  bool fatal_;
  QueuedLine* next_ = nullptr;
  size_t wakes_left_ = 0;
  std::atomic<uint32_t>* wake_left_[kWakesLeft];
  // Futex word: queued, sleeping, appended, combine.
  alignas(64) std::atomic<uint32_t> state_{0};
};

// The lines one run of the append callback appends. Next() hands them out
// oldest first, taking newly queued lines as they come, until none is left
// or the combiner's turn is over.
class LineBatch {
 public:
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;

  // The next line to append, or null. Each call counts the line it returned
  // before as appended: its writer may return now.
  QueuedLine* Next();

 private:
  friend class LineQueue;
  class Wakes;
  struct Turn;
  LineBatch(LineQueue& queue, const QueuedLine& own, QueuedLine* lines, Turn& turn, Wakes& wakes);
  // Counts the line last returned, and any the callback left, as appended.
  void Finish();
  void MarkAppended(QueuedLine* line);
  // Asks the memory for the line that comes next, while this one is compressed.
  void Prefetch(const QueuedLine* line) const;

  LineQueue& queue_;
  const QueuedLine& own_;       // the combining writer's line
  QueuedLine* lines_;           // taken, not yet handed out, oldest first
  QueuedLine* last_ = nullptr;  // handed out, not yet counted as appended
  bool crowded_;                // two or more lines were waiting at once
  Turn& turn_;
  Wakes& wakes_;
};

class LineQueue {
 public:
  // About the longest turn of one combiner; then it passes the role on.
  static constexpr int64_t kTurnNs = 10 * 1000 * 1000;
  // How long a combiner that appended lines of others waits for more.
  static constexpr int64_t kLingerNs = 10 * 1000;
  // How long a waiter spins (waits for an event, where the processor can)
  // before it sleeps.
  static constexpr int64_t kSpinNs = 100 * 1000;

  // Appends the lines of the batch (LineBatch::Next until null), in order.
  typedef void (*AppendLines)(void* context, LineBatch& batch);

  LineQueue() = default;
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // Returns once line was appended, by this thread through append (which
  // may then also append other writers' lines) or by another writer's.
  void Append(QueuedLine& line, AppendLines append, void* context);

 private:
  friend class LineBatch;

  // Takes the role when it is free; look: the order of the look at it first.
  bool TryTakeRole(std::memory_order look);
  void Push(QueuedLine& line);
  // Every queued line, oldest first; null when none.
  QueuedLine* TakeAll();
  // Holding the role: appends lines (oldest first, may be null), then what
  // is queued, until the queue stays empty (the role is given up) or the
  // turn is over (the role goes to the oldest waiter). own: the caller's line.
  void Combine(QueuedLine& own, QueuedLine* lines, AppendLines append, void* context);
  // The queued lines, after waiting up to kLingerNs for one; null when none came.
  QueuedLine* Linger();
  void Wait(QueuedLine& line, AppendLines append, void* context);

  std::atomic<QueuedLine*> head_{nullptr};  // newest first
  std::atomic<uint32_t> combining_{0};      // 1 while a writer holds the role
};

// How long a waiter spins before it sleeps, in nanoseconds; process-wide.
// Returns the previous value. For the benchmark, which compares spins.
int64_t SetLineQueueSpinNs(int64_t spin_ns);
// How long one sleep of a waiter lasts at most before it looks again (20 ms),
// in nanoseconds; process-wide. Returns the previous value. For tests, which
// lengthen it so that a wake-up that never comes shows.
int64_t SetLineQueueSleepSliceNs(int64_t slice_ns);

#endif  // VANTREL_LOG_SRC_APPENDER_LINE_QUEUE_H_
