/*
 * Reads and writes text made of blocks: a directive line with a name and an optional rest, then
 * property lines that begin with that name. BlockReader holds one line ahead; read() consumes a
 * block and stops at the first line that isn't its own, where the next read() starts. parse_blocks
 * gathers the blocks of a whole text, while read_default_block stops at the one called "default".
 * directive_line and property_line write lines of this format, and needs_encoding picks out values
 * whose outer blanks or line ends a plain line would lose.
 */
#include "certmap/block_file.h"

#include <drovane/ldapu.h>

#include <algorithm>

#include "base/base64.h"
#include "base/text.h"
#include "platform/files.h"

namespace drovane::certmap {
namespace {

constexpr size_t kMaxLineLength = 1023;
constexpr std::string_view kEncoded = "encoded";
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kNameSeparators = ": \t\n\v\f\r";

// The first line of `text` with its line end. An over-long line counts as several.
std::string_view first_line(std::string_view text) {
  text = text.substr(0, kMaxLineLength);
  const size_t end = text.find('\n');
  return end == std::string_view::npos ? text : text.substr(0, end + 1);
}

std::string_view content_of(std::string_view line) { return trim(line.substr(0, line.find('\0'))); }

bool is_skipped(std::string_view line) {
  const std::string_view content = content_of(line);
  return content.empty() || content.front() == '#';
}

// Whether `text` ends in a backslash that escapes what follows it.
bool ends_in_escape(std::string_view text) {
  const size_t last = text.find_last_not_of('\\');
  // Only an odd run leaves one backslash unpaired: `a\` escapes what follows, while `a\\` ends in
  // an escaped backslash.
  return (text.size() - (last == std::string_view::npos ? 0 : last + 1)) % 2 == 1;
}

}  // namespace

std::string_view trim_unescaped(std::string_view text) {
  const std::string_view trimmed = trim(text);
  // Index in `text` just behind the trimmed part, where a cut-off space would stand.
  const size_t end = static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size();
  if (ends_in_escape(trimmed) && end < text.size() && text[end] == ' ')
    return {trimmed.data(), trimmed.size() + 1};
  return trimmed;
}

namespace {

// The first word of a trimmed text, and what follows it.
Block::Property split_word(std::string_view text) {
  const size_t end = text.find_first_of(kBlanks);
  if (end == std::string_view::npos) return {std::string(text), std::nullopt};
  return {std::string(text.substr(0, end)), std::string(trim(text.substr(end)))};
}

Block::Property parse_property(std::string_view text) {
  Block::Property property = split_word(text);
  if (property.name != kEncoded || !property.value) return property;
  Block::Property encoded = split_word(*property.value);
  // `encoded` with a single word behind it is an ordinary property of that name, not a coded one.
  if (!encoded.value) return property;
  return {std::move(encoded.name), decode_value(*encoded.value)};
}

class BlockReader {
 public:
  BlockReader(std::string_view text, std::string_view directive) : unread_(text), directive_(directive) {
    advance();
  }

  bool at_end() const { return line_.empty(); }

  int read(Block& block) {
    // line_is_of also accepts a colon, which suits property lines; a directive needs white space,
    // so `directory:x` is refused. It has also made sure that this index exists.
    if (!line_is_of(directive_) || !is_space(line_[directive_.size()])) return LDAPU_ERR_ILLEGAL_DIRECTIVE;
    auto [name, rest] = split_word(trim(line_.substr(directive_.size())));
    // An issuer may end in an escaped space, which trimming cut off its backslash.
    const char* end = line_.data() + line_.size();
    if (rest && ends_in_escape(*rest) && end < raw_line_.data() + raw_line_.size() && *end == ' ')
      *rest += ' ';
    block = {std::move(name), std::move(rest), {}};

    // `block.name` has to be set by now, since it is what marks the block's lines. A line of
    // another kind stays in line_ for the next read().
    for (advance(); line_is_of(block.name); advance()) {
      // Skips the whole run of separators, so `default: x 1` gives property `x` with value `1`. A
      // line with nothing behind them is an error.
      const size_t start = line_.find_first_not_of(kNameSeparators, block.name.size());
      if (start == std::string_view::npos) return LDAPU_ERR_PROP_IS_MISSING;
      block.properties.push_back(parse_property(line_.substr(start)));
    }
    return LDAPU_SUCCESS;
  }

 private:
  void advance() {
    // Comments and blank lines go first, so line_ is empty only when the text is used up; at_end()
    // relies on that.
    unread_.remove_prefix(leading_comments(unread_).size());
    const std::string_view line = first_line(unread_);
    unread_.remove_prefix(line.size());
    raw_line_ = line.substr(0, line.find('\0'));
    line_ = content_of(line);
  }

  bool line_is_of(std::string_view word) const {
    return line_.size() > word.size() && line_.starts_with(word) &&
           kNameSeparators.find(line_[word.size()]) != std::string_view::npos;
  }

  std::string_view unread_;
  std::string_view directive_;
  std::string_view raw_line_;
  std::string_view line_;  // within raw_line_, trimmed
};

}  // namespace

int parse_blocks(std::string_view text, std::string_view directive, std::vector<Block>& blocks) {
  for (BlockReader reader(text, directive); !reader.at_end();) {
    // On failure the vector keeps the blocks read before, with the one that failed as its last
    // element.
    if (const int code = reader.read(blocks.emplace_back())) return code;
  }
  return LDAPU_SUCCESS;
}

int read_blocks(const char* path, std::string_view directive, std::vector<Block>& blocks) {
  const auto text = read_whole_file(or_empty(path));
  return text ? parse_blocks(*text, directive, blocks) : LDAPU_ERR_CANNOT_OPEN_FILE;
}

int read_default_block(const char* path, std::string_view directive, Block& block) {
  const auto text = read_whole_file(or_empty(path));
  if (!text) return LDAPU_ERR_CANNOT_OPEN_FILE;
  for (BlockReader reader(*text, directive); !reader.at_end();) {
    // Each successful read() overwrites `block`. Nothing behind the default block is looked at, so
    // an error there doesn't show.
    const int code = reader.read(block);
    if (code != LDAPU_SUCCESS || block.name == kDefaultName) return code;
  }
  return LDAPU_ERR_DBNAME_IS_MISSING;
}

std::string_view leading_comments(std::string_view text) {
  size_t size = 0;
  while (size < text.size()) {
    const std::string_view line = first_line(text.substr(size));
    if (!is_skipped(line)) break;
    size += line.size();
  }
  return text.substr(0, size);
}

std::string directive_line(std::string_view directive, std::string_view name, std::string_view rest) {
  return concat(directive, ' ', name, ' ', rest, '\n');
}

std::string property_line(std::string_view block_name, std::string_view name, std::string_view value,
                          bool encode) {
  // An empty value stays plain: with no base64 text behind the name, the line would read back as a
  // property called `encoded`.
  if (!encode || value.empty()) return concat(block_name, ':', name, ' ', value, '\n');
  return concat(block_name, ':', kEncoded, ' ', name, ' ', base64_encode(value), '\n');
}

bool needs_encoding(std::string_view name, std::string_view value) {
  // A line end would split the line, and outer blanks would be trimmed away. A property called
  // `encoded` whose value has a blank would be taken for a coded one.
  return has_line_end(value) || trim(value) != value ||
         (name == kEncoded && std::ranges::any_of(value, is_blank));
}

bool has_line_end(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string decode_value(std::string_view base64) {
  // Decoded bytes never outnumber the base64 characters, so this buffer is large enough. Failed
  // decoding gives an empty string.
  std::string bytes(base64.size(), '\0');
  bytes.resize(base64_decode(base64, bytes.data(), Base64Syntax::kLenient).value_or(0));
  return bytes;
}

}  // namespace drovane::certmap
