#pragma once

#include <string_view>

namespace drovane::net {

// Finds the first line of a text that grows at its end, without going over the same bytes again. What it
// finds does not depend on the steps in which the text grew.
class LineScanner {
 public:
  struct Finding {
    enum Kind { kLine, kIncomplete, kTooLong };
    Kind kind;
    std::string_view content{};
    std::string_view terminator{};
  };

  LineScanner() = default;
  LineScanner(bool strict, int max_length);

  Finding scan(std::string_view text);

  // For a text that scan() found incomplete and that will grow no more.
  Finding scan_last(std::string_view text) const;

  // The text has changed at its front.
  void restart() { scanned_ = 0; }

 private:
  // A line's length must fit an int, with or without a limit.
  static constexpr size_t kLongestLine = size_t{1} << 30;

  Finding scan_strictly(std::string_view text);
  Finding scan_leniently(std::string_view text);

  bool strict_ = false;
  size_t max_length_ = kLongestLine;
  size_t scanned_ = 0;
};

}  // namespace drovane::net
