// The grammar of configuration files; docs/file-formats.md describes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/handles.h"

namespace drovane::config {

// Whether the parser would accept `name` as it stands.
bool is_valid_option_name(std::string_view name);

// Whether `c` may stand in a value without quotes.
bool is_bare_value_byte(char c);

class FileParser {
 public:
  explicit FileParser(std::string_view text) : rest_(text) {}

  bool at_end() const { return rest_.empty(); }

  // Reads one comment, empty line or option; `entry` is null unless it was an option with values. False,
  // after logging, when the text breaks the grammar.
  [[nodiscard]] bool _configdrv_file_readoption(KvEntryHandle& entry);

 private:
  bool read_name(std::string& name);
  bool read_values(std::vector<std::string>& values);
  bool _configdrv_file_readoption_readvalue(std::string& value);
  bool read_quoted_value(std::string& value);

  bool next_is_blank() const;
  bool skip(char c);
  void skip_blanks();
  bool skip_line_end();     // one LF or CR LF
  size_t skip_line_ends();  // returns how many there were
  void skip_comment();
  void skip_continuation_after_comma();
  std::string_view take_while(bool (*wanted)(char));

  std::string_view rest_;
};

}  // namespace drovane::config
