#pragma once

#include <drovane/properties.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.h"

struct TextFile {
 public:
  // Part of a line, which lasts until the next read.
  struct Piece {
    std::string_view text;
    bool ends_line;
  };

  explicit TextFile(drovane::UniqueFile stream) : stream_(std::move(stream)) {}

  size_t fill();

  // None at the end of the file.
  std::optional<Piece> read_piece();
  std::optional<std::string> read_whole_line();

  bool failed() const { return std::ferror(stream_.get()) != 0; }

 private:
  std::string_view unread() const { return {buffer_.data() + cursor_, buffered_ - cursor_}; }

  drovane::UniqueFile stream_;
  size_t cursor_ = 0;
  size_t buffered_ = 0;
  std::array<char, TEXT_FILE_LINE_SIZE - 1> buffer_{};
};
