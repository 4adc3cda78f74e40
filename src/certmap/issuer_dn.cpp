#include "certmap/issuer_dn.h"

#include "base/text.h"
#include "certmap/certificate_name.h"

namespace drovane::certmap {
namespace {

constexpr std::string_view kBlanks = " \n";
constexpr std::string_view kSeparators = ",;+";
// The characters of a value that keep a backslash; any other escaped one stands for itself.
constexpr std::string_view kEscaped = "\\\",;+";
constexpr unsigned char kDelete = 0x7f;

bool is_one_of(char c, std::string_view characters) { return characters.find(c) != std::string_view::npos; }

bool is_control(unsigned char c) { return c < ' ' || c == kDelete; }

// Reads each value as the characters it stands for, whether escaped (RFC 4514) or between the double quotes
// that NSS prints, and writes it again in one spelling.
class Normalizer {
 public:
  explicit Normalizer(std::string_view dn) : dn_(dn) { out_.reserve(dn.size()); }

  std::string run() && {
    for (skip(kBlanks); !done(); skip(kBlanks)) {
      if (!type()) break;
      write_value(value());
      separator();
    }
    return std::move(out_);
  }

 private:
  bool done() const { return at_ >= dn_.size(); }

  void skip(std::string_view characters) {
    while (!done() && is_one_of(dn_[at_], characters)) ++at_;
  }

  // Blanks inside a type do not count. False when there is no "=" to end it.
  bool type() {
    for (; !done() && dn_[at_] != '='; ++at_) {
      if (!is_one_of(dn_[at_], kBlanks)) out_ += dn_[at_];
    }
    if (done()) return false;
    out_ += dn_[at_++];
    return true;
  }

  struct Value {
    std::string characters;
    // "#" and the hex of the value's encoding, as NSS prints a value that it cannot read. A "#" that is
    // escaped or quoted is the value's own first character, and must not spell the same.
    bool encoded = false;
  };

  Value value() {
    skip(kBlanks);
    std::string characters;
    if (!done() && dn_[at_] == '"') {
      for (++at_; !done() && dn_[at_] != '"';) characters += next_character();
      skip_until_separator();
      return {std::move(characters)};
    }
    const bool encoded = !done() && dn_[at_] == '#';
    // Blanks at the end count only when escaped.
    size_t significant = 0;
    while (!done() && !is_one_of(dn_[at_], kSeparators)) {
      const bool escaped = dn_[at_] == '\\';
      characters += next_character();
      if (escaped || !is_one_of(characters.back(), kBlanks)) significant = characters.size();
    }
    characters.resize(significant);
    return {std::move(characters), encoded};
  }

  char next_character() {
    if (dn_[at_] != '\\' || at_ + 1 == dn_.size()) return dn_[at_++];
    if (const auto byte = hex_escape_at(dn_, at_)) {
      at_ += 3;
      return *byte;
    }
    at_ += 2;
    return dn_[at_ - 1];
  }

  // Anything between a closing quote and the separator is dropped.
  void skip_until_separator() {
    while (!done() && !is_one_of(dn_[at_], kSeparators)) ++at_;
  }

  void separator() {
    if (done()) return;
    out_ += dn_[at_++] == '+' ? '+' : ',';
  }

  // Spaces at either end are escaped so that they stay, a value's own leading "#" so that it does not read as
  // an encoding, and control characters are written as hex so that the text fits on a line of the mapping
  // file. A space at the end is written as hex too: at the end of a line, the file's reader drops blanks.
  void write_value(const Value& value) {
    const std::string& characters = value.characters;
    for (size_t i = 0; i < characters.size(); ++i) {
      const char c = characters[i];
      const bool at_edge = i == 0 || i + 1 == characters.size();
      const bool own_hash = c == '#' && i == 0 && !value.encoded;
      if (is_control(static_cast<unsigned char>(c)) || (c == ' ' && i > 0 && i + 1 == characters.size())) {
        out_ += string_printf("\\%02x", static_cast<unsigned char>(c));
      } else {
        if (is_one_of(c, kEscaped) || (c == ' ' && at_edge) || own_hash) out_ += '\\';
        out_ += c;
      }
    }
  }

  std::string_view dn_;
  size_t at_ = 0;
  std::string out_;
};

}  // namespace

std::string normalize_issuer_dn(std::string_view dn) { return Normalizer(dn).run(); }

}  // namespace drovane::certmap
