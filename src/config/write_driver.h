// What the write drivers have in common.
#pragma once

#include <drovane/config_write.h>

#include <array>

#include "base/c_memory.h"
#include "base/handle.h"
#include "base/text.h"

namespace drovane::config {

inline void free_write_driver(ConfigWriteDriver* driver) { driver->free(driver); }

using WriteDriverHandle = Handle<ConfigWriteDriver, free_write_driver>;

// The text of a driver's last failure.
class ErrorText {
 public:
  void report(std::string_view function, std::string_view reason, char** error) {
    if (!error) return;
    copy_to_buffer(concat("func=", function, "; error=", reason), text_);
    *error = text_.data();
  }

 private:
  static constexpr size_t kSize = 512;
  std::array<char, kSize> text_{};
};

inline std::span<KvEntry* const> entries_of(const KvList* list) { return until_null(kvGetListEntries(list)); }

}  // namespace drovane::config
