// The format that directory configuration files and the mapping file share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovane::certmap {

inline constexpr char kDefaultName[] = "default";

struct Block {
  struct Property {
    bool operator==(const Property&) const = default;

    std::string name;
    std::optional<std::string> value;
  };

  bool operator==(const Block&) const = default;

  std::string name;
  std::optional<std::string> rest;
  std::vector<Property> properties;
};

inline const char* c_str_or_null(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// These return a code of <drovane/ldapu.h>. `directive` is the word that opens a block.
int parse_blocks(std::string_view text, std::string_view directive, std::vector<Block>& blocks);
int read_blocks(const char* path, std::string_view directive, std::vector<Block>& blocks);
int read_default_block(const char* path, std::string_view directive, Block& block);

// The blank lines and comments that `text` begins with.
std::string_view leading_comments(std::string_view text);

std::string directive_line(std::string_view directive, std::string_view name, std::string_view rest);
std::string property_line(std::string_view block_name, std::string_view name, std::string_view value,
                          bool encode);

// Whether the reader would make something else of this property's plain line.
bool needs_encoding(std::string_view name, std::string_view value);

bool has_line_end(std::string_view text);

// `text` without the blanks around it, as a line of a block file reads, but for a space at its end that a
// backslash escapes.
std::string_view trim_unescaped(std::string_view text);

std::string decode_value(std::string_view base64);

}  // namespace drovane::certmap
