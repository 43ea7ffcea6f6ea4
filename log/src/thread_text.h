// ThreadText<Tag>: one text per thread, for each Tag, that is safe to reach
// after the thread's thread-local objects have been destroyed. That happens
// on the main thread before the exit handlers run, and the exit hook still
// writes (the closing line); from then on Get() answers null instead of a
// destroyed string. Any thread may use its own text; no lock is needed.
#ifndef VANTREL_LOG_SRC_THREAD_TEXT_H_
#define VANTREL_LOG_SRC_THREAD_TEXT_H_

#include <string>

template <class Tag>
class ThreadText {
 public:
  // This thread's text, made empty on first use; null once it is destroyed.
  static std::string* Get() {
    if (gone_) return nullptr;
    return &holder_.text;
  }

 private:
  struct Holder {
    std::string text;
    ~Holder() { gone_ = true; }
  };
  // Trivially destructible, so it can still be read after the holder went.
  static thread_local bool gone_;
  static thread_local Holder holder_;
};

template <class Tag>
thread_local bool ThreadText<Tag>::gone_ = false;
template <class Tag>
thread_local typename ThreadText<Tag>::Holder ThreadText<Tag>::holder_;

#endif  // VANTREL_LOG_SRC_THREAD_TEXT_H_
