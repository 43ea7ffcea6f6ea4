#include "log/src/appender_line_queue.h"

#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "comm/unix/thread/spin_wait_hint.h"
#include "log/src/appender_crash_seam.h"

namespace {

// A line's state, also the word its writer sleeps on.
enum LineState : uint32_t {
  kQueued = 0,    // waiting; its writer spins
  kSleeping = 1,  // waiting; its writer sleeps on the word
  kAppended = 2,  // in the block (or dropped): its writer returns
  kCombine = 3,   // its writer holds the role now, with this line and those after it
};

// A sleep is cut into slices: a writer whose wake-up went astray looks again.
constexpr int64_t kSleepSliceNs = 20 * 1000 * 1000;
constexpr int kSpinsPerClockRead = 16;
#if defined(__aarch64__)
constexpr bool kWaitsForEvent = true;
#else
constexpr bool kWaitsForEvent = false;
#endif
// A turn reads the clock once per this many lines; shorter turns never do.
constexpr size_t kLinesPerClockRead = 16;
constexpr size_t kCacheLine = 64;
constexpr size_t kPrefetchedBytes = 512;

std::atomic<int64_t> g_spin_ns{LineQueue::kSpinNs};
std::atomic<int64_t> g_sleep_slice_ns{kSleepSliceNs};

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint32_t* Word(std::atomic<uint32_t>* state) { return reinterpret_cast<uint32_t*>(state); }

// Sleeps while *state holds expected, at most one slice.
void SleepWhile(std::atomic<uint32_t>* state, uint32_t expected) {
  const int64_t slice_ns = g_sleep_slice_ns.load(std::memory_order_relaxed);
  const timespec slice = {static_cast<time_t>(slice_ns / 1000000000), slice_ns % 1000000000};
  syscall(SYS_futex, Word(state), FUTEX_WAIT_PRIVATE, expected, &slice, nullptr, 0);
}

// The word may belong to a line whose writer has returned already: a wake-up
// then finds nobody, or a sleeper that looks at its own state and sleeps on.
void WakeSleeper(std::atomic<uint32_t>* state) {
  syscall(SYS_futex, Word(state), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Spins until done() or the time is up; true when done.
template <class Done>
bool SpinUntil(int64_t spin_ns, Done done) {
  if (spin_ns <= 0) return done();
  const int64_t end = MonotonicNs() + spin_ns;
  for (int spins = 1;; ++spins) {
    if (done()) return true;
    if (spins % kSpinsPerClockRead == 0 && MonotonicNs() >= end) return false;
    SpinWaitHint();
  }
}

// Waits a little while *state still holds expected. On 64-bit ARM the core
// waits for an event in a low-power state: a store to the word by another
// core ends it, and so does the timer's event stream, which Linux sends at
// least every 100 microseconds. Elsewhere it is the spin-wait hint.
void WaitForChange(const std::atomic<uint32_t>* state, uint32_t expected) {
#if defined(__aarch64__)
  uint32_t seen;
  __asm__ __volatile__(
      "sevl\n"
      "wfe\n"
      "ldaxr %w[seen], [%[word]]\n"
      "cmp %w[seen], %w[expected]\n"
      "b.ne 1f\n"
      "wfe\n"
      "1:\n"
      : [seen] "=&r"(seen)
      : [word] "r"(state), [expected] "r"(expected)
      : "memory", "cc");
#else
  (void)state;
  (void)expected;
  SpinWaitHint();
#endif
}

// Waits until *state no longer holds kQueued or the time is up; the state seen.
uint32_t AwaitWhileQueued(const std::atomic<uint32_t>& state, int64_t spin_ns) {
  uint32_t seen = state.load(std::memory_order_acquire);
  if (spin_ns <= 0 || seen != kQueued) return seen;
  const int64_t end = MonotonicNs() + spin_ns;
  for (int spins = 1;; ++spins) {
    WaitForChange(&state, kQueued);
    seen = state.load(std::memory_order_acquire);
    if (seen != kQueued) return seen;
    // A wait for an event may last until the next one: read the clock each time.
    if ((kWaitsForEvent || spins % kSpinsPerClockRead == 0) && MonotonicNs() >= end) return seen;
  }
}

}  // namespace

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a line's state is a futex word");
// One combiner's turn: the lines it handed out, and whether its time is up.
struct LineBatch::Turn {
  size_t lines = 0;
  size_t next_check = kLinesPerClockRead;
  int64_t end_ns = 0;  // set at the first clock read
  bool over = false;

  bool Over() {
    if (over || lines < next_check) return over;
    next_check = lines + kLinesPerClockRead;
    const int64_t now = MonotonicNs();
    if (end_ns == 0) end_ns = now + LineQueue::kTurnNs;
    over = now >= end_ns;
    return over;
  }
};

// Sleepers whose lines were appended and who are not woken yet. They are
// left to the next writer that is awake when its line is appended (it wakes
// them when it returns), or woken by the combiner when its batch ends.
class LineBatch::Wakes {
 public:
  Wakes() = default;
  Wakes(const Wakes&) = delete;
  Wakes& operator=(const Wakes&) = delete;
  ~Wakes() { WakeAll(); }

  bool empty() const { return count_ == 0; }
  void Add(std::atomic<uint32_t>* state) {
    if (count_ == kCapacity) WakeAll();
    words_[count_++] = state;
  }
  // Hands up to QueuedLine::kWakesLeft of them to line.
  void LeaveTo(QueuedLine& line) {
    const size_t n = count_ < QueuedLine::kWakesLeft ? count_ : QueuedLine::kWakesLeft;
    count_ -= n;
    for (size_t i = 0; i < n; ++i) line.wake_left_[i] = words_[count_ + i];
    line.wakes_left_ = n;
  }
  // Takes back what LeaveTo left to line.
  void TakeBack(QueuedLine& line) {
    count_ += line.wakes_left_;
    line.wakes_left_ = 0;
  }
  void WakeAll() {
    for (size_t i = 0; i < count_; ++i) WakeSleeper(words_[i]);
    count_ = 0;
  }

 private:
  static constexpr size_t kCapacity = 32;
  std::atomic<uint32_t>* words_[kCapacity];
  size_t count_ = 0;
};

void QueuedLine::WakeLeftSleepers() {
  for (size_t i = 0; i < wakes_left_; ++i) WakeSleeper(wake_left_[i]);
}

LineBatch::LineBatch(LineQueue& queue, const QueuedLine& own, QueuedLine* lines, Turn& turn,
                     Wakes& wakes)
    : queue_(queue),
      own_(own),
      lines_(lines),
      crowded_(lines->next_ != nullptr),
      turn_(turn),
      wakes_(wakes) {}

// Tells the line's writer that it may return; the line is not touched
// again, only its address may still be woken. A writer that is awake takes
// the sleepers still to be woken with it. The combiner's own line needs no
// mark: nobody waits for it.
void LineBatch::MarkAppended(QueuedLine* line) {
  if (line == &own_) return;  // the combiner knows
  if (!wakes_.empty()) {
    wakes_.LeaveTo(*line);  // read by the writer once it sees its line appended
    uint32_t awake = kQueued;
    if (line->state_.compare_exchange_strong(awake, kAppended, std::memory_order_acq_rel)) return;
    wakes_.TakeBack(*line);  // it sleeps: the sleepers stay with the combiner
  }
  if (line->state_.exchange(kAppended, std::memory_order_acq_rel) == kSleeping) {
    wakes_.Add(&line->state_);
  }
}

void LineBatch::Prefetch(const QueuedLine* line) const {
  const size_t bytes = line->length_ < kPrefetchedBytes ? line->length_ : kPrefetchedBytes;
  for (size_t at = 0; at < bytes; at += kCacheLine) __builtin_prefetch(line->data_ + at);
  __builtin_prefetch(&line->state_, 1);
}

QueuedLine* LineBatch::Next() {
  if (last_ != nullptr) MarkAppended(last_);
  last_ = nullptr;
  if (lines_ == nullptr && !turn_.Over()) {
    lines_ = queue_.TakeAll();
    crowded_ = crowded_ || (lines_ != nullptr && lines_->next_ != nullptr);
  }
  if (lines_ == nullptr) return nullptr;
  last_ = lines_;
  lines_ = lines_->next_;  // read before the line may go
  if (lines_ != nullptr) Prefetch(lines_);
  ++turn_.lines;
  if (last_ != &own_) AppenderCrashSeamPoint(kCrashLineOfAnotherWriter);
  return last_;
}

void LineBatch::Finish() {
  if (last_ != nullptr) MarkAppended(last_);
  last_ = nullptr;
  // Lines the callback did not take are dropped, never left waiting.
  while (lines_ != nullptr) {
    QueuedLine* line = lines_;
    lines_ = line->next_;
    ++turn_.lines;
    MarkAppended(line);
  }
}

int64_t SetLineQueueSpinNs(int64_t spin_ns) { return g_spin_ns.exchange(spin_ns); }

int64_t SetLineQueueSleepSliceNs(int64_t slice_ns) { return g_sleep_slice_ns.exchange(slice_ns); }

void LineQueue::Append(QueuedLine& line, AppendLines append, void* context) {
  if (TryTakeRole(std::memory_order_relaxed)) {
    line.next_ = nullptr;
    Combine(line, &line, append, context);
    return;
  }
  Push(line);
  AppenderCrashSeamPoint(kCrashLinePushed);
  // The role may have been given up between the test and the push: a
  // combiner looks at the queue again after it gave the role up, but only
  // one that had it when this line was queued.
  //
  // Orders (they matter on 64-bit ARM): the push and this look are seq_cst,
  // as are the combiner's release of the role and its look at the queue in
  // Combine. In the single order of seq_cst operations either this look
  // follows the release and sees the role free (or taken by a writer that
  // then looks at the queue), or the push precedes the combiner's look,
  // which then sees the line. A relaxed look could see the role still held
  // while the combiner sees no line: without the large-system-extension
  // atomics the compare-and-swap is an exclusive load and store-release
  // pair with no barrier after it, and a plain load may be served before
  // that store is seen; a load-acquire may not.
  if (TryTakeRole(std::memory_order_seq_cst)) {
    // A combiner may have appended the line meanwhile and left sleepers to
    // this writer to wake, as it does to writers that are awake.
    if (line.state_.load(std::memory_order_acquire) == kAppended) line.WakeLeftSleepers();
    Combine(line, nullptr, append, context);
    return;
  }
  AppenderCrashSeamPoint(kCrashLineQueued);
  Wait(line, append, context);
  line.WakeLeftSleepers();
}

bool LineQueue::TryTakeRole(std::memory_order look) {
  // The look spares the role's cache line a write while another writer holds it.
  uint32_t free_role = 0;
  return combining_.load(look) == 0 &&
         combining_.compare_exchange_strong(free_role, 1, std::memory_order_seq_cst);
}

void LineQueue::Push(QueuedLine& line) {
  QueuedLine* head = head_.load(std::memory_order_relaxed);
  do {
    line.next_ = head;
  } while (!head_.compare_exchange_weak(head, &line, std::memory_order_seq_cst,
                                        std::memory_order_relaxed));
}

QueuedLine* LineQueue::TakeAll() {
  if (head_.load(std::memory_order_relaxed) == nullptr) return nullptr;
  QueuedLine* newest_first = head_.exchange(nullptr, std::memory_order_seq_cst);
  QueuedLine* oldest_first = nullptr;
  while (newest_first != nullptr) {
    QueuedLine* next = newest_first->next_;
    newest_first->next_ = oldest_first;
    oldest_first = newest_first;
    newest_first = next;
  }
  return oldest_first;
}

QueuedLine* LineQueue::Linger() {
  SpinUntil(LineQueue::kLingerNs,
            [this] { return head_.load(std::memory_order_relaxed) != nullptr; });
  return TakeAll();
}

void LineQueue::Combine(QueuedLine& own, QueuedLine* lines, AppendLines append, void* context) {
  LineBatch::Wakes wakes;
  LineBatch::Turn turn;
  bool crowded = false;  // two or more writers waited at once in this turn
  for (;;) {
    if (lines == nullptr) lines = TakeAll();
    // Several writers are about: more lines are likely within microseconds,
    // and the compressor's state is in this processor's cache. (With one
    // other writer the two do better taking turns.)
    if (lines == nullptr && crowded && !turn.over) lines = Linger();
    if (lines != nullptr) {
      if (turn.Over()) {
        // The turn is over: the oldest waiter combines next, starting with
        // its own line and those queued after it, so the order holds.
        if (lines->state_.exchange(kCombine, std::memory_order_acq_rel) == kSleeping) {
          WakeSleeper(&lines->state_);
        }
        return;  // wakes the sleepers of this turn
      }
      LineBatch batch(*this, own, lines, turn, wakes);
      append(context, batch);
      batch.Finish();
      crowded = crowded || batch.crowded_;
      lines = nullptr;
      // The queue ran dry: nothing waits for this thread meanwhile.
      wakes.WakeAll();
      continue;
    }
    // Nothing queued: give the role up, then look again. A writer that
    // queued its line while the role was held relies on this look; both
    // are seq_cst, against the push and the look in Append.
    combining_.store(0, std::memory_order_seq_cst);
    if (head_.load(std::memory_order_seq_cst) == nullptr ||
        !TryTakeRole(std::memory_order_relaxed)) {
      return;
    }
  }
}

void LineQueue::Wait(QueuedLine& line, AppendLines append, void* context) {
  uint32_t state = AwaitWhileQueued(line.state_, g_spin_ns.load(std::memory_order_relaxed));
  for (;;) {
    if (state == kQueued || state == kSleeping) {
      if (line.state_.compare_exchange_strong(state, kSleeping, std::memory_order_acq_rel) ||
          state == kSleeping) {
        SleepWhile(&line.state_, kSleeping);
        state = line.state_.load(std::memory_order_acquire);
      }
    }
    if (state == kAppended) return;
    if (state == kCombine) {
      Combine(line, &line, append, context);
      return;
    }
    // Still waiting after a slice. With the role free the line is still
    // queued (a combiner keeps the role while it holds taken lines): take it.
    if (TryTakeRole(std::memory_order_relaxed)) {
      Combine(line, nullptr, append, context);
      return;
    }
  }
}
