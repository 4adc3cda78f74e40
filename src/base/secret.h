#pragma once

#include <cstring>
#include <string_view>
#include <utility>

#include "base/c_memory.h"

namespace drovane {

// Overwrites memory in a way the compiler cannot drop as a dead store.
inline void wipe(void* memory, size_t size) { explicit_bzero(memory, size); }

// A copy of a password or key that is wiped when it goes. Unlike a std::string it never leaves its bytes
// behind in a move.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text) : text_(copy_string(text)), size_(text.size()) {}

  // Takes over a heap string, such as a result of config_get_stringcopy().
  explicit Secret(CString text) : text_(std::move(text)), size_(text_ ? std::strlen(text_.get()) : 0) {}

  Secret(const Secret& other) : Secret(other.view()) {}
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)), size_(std::exchange(other.size_, 0)) {}
  Secret& operator=(Secret other) noexcept {
    std::swap(text_, other.text_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~Secret() {
    if (text_) wipe(text_.get(), size_);
  }

  const char* c_str() const { return text_ ? text_.get() : ""; }
  std::string_view view() const { return {c_str(), size_}; }
  bool empty() const { return size_ == 0; }

 private:
  CString text_;
  size_t size_ = 0;
};

}  // namespace drovane
