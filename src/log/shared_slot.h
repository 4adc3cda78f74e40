#pragma once

#include <memory>
#include <mutex>

namespace drovane::log {

// Guards all slots. Nothing is called under it, and fork() waits for it.
std::mutex& slot_mutex();

// A shared pointer that any thread may read while another replaces it. Readers keep what they got, so a file
// or a mutex is closed by its last user, never under a thread that still writes, and nobody waits for that.
template <typename T>
class SharedSlot {
 public:
  std::shared_ptr<T> get() const {
    const std::lock_guard guard(slot_mutex());
    return value_;
  }

  // Returns the previous value.
  std::shared_ptr<T> replace(std::shared_ptr<T> value) {
    const std::lock_guard guard(slot_mutex());
    value_.swap(value);
    return value;
  }

  // Replaces `expected` or nothing, so that of two threads that replace the same value, one wins. Returns
  // what the slot holds afterwards.
  std::shared_ptr<T> replace_if(const std::shared_ptr<T>& expected, const std::shared_ptr<T>& value) {
    const std::lock_guard guard(slot_mutex());
    if (value_ == expected || !value_) value_ = value;
    return value_;
  }

 private:
  std::shared_ptr<T> value_;
};

}  // namespace drovane::log
