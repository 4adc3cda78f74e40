#include "certmap/issuer_dn.h"

namespace drovane::certmap {
namespace {

constexpr std::string_view kBlanks = " \n";
constexpr std::string_view kSeparators = ",;+";

bool is_one_of(char c, std::string_view characters) { return characters.find(c) != std::string_view::npos; }

class Normalizer {
 public:
  std::string run(std::string_view dn) && {
    out_.reserve(dn.size());
    for (const char c : dn) {
      take(c);
      escaped_ = c == '\\';
    }
    drop_trailing(" ");
    return std::move(out_);
  }

 private:
  enum class State { kBeforeType, kInType, kBeforeValue, kInValue, kInQuotedValue, kBeforeSeparator };

  void take(char c) {
    switch (state_) {
      case State::kBeforeType:
        if (!is_one_of(c, kBlanks)) copy(c, State::kInType);
        break;
      case State::kInType:
        if (!is_one_of(c, kBlanks)) copy(c, c == '=' ? State::kBeforeValue : State::kInType);
        break;
      case State::kBeforeValue:
        if (!is_one_of(c, kBlanks)) copy(c, c == '"' ? State::kInQuotedValue : State::kInValue);
        break;
      case State::kInValue:
        if (escaped_ || !is_one_of(c, kSeparators)) return copy_value(c, "\\\",;+");
        drop_trailing(kBlanks);
        separate(c);
        break;
      case State::kInQuotedValue:
        if (escaped_ || c != '"') return copy_value(c, "\\\"");
        copy(c, State::kBeforeSeparator);
        break;
      case State::kBeforeSeparator:
        if (is_one_of(c, kSeparators)) separate(c);
        break;
    }
  }

  void copy(char c, State next) {
    out_ += c;
    state_ = next;
  }

  void copy_value(char c, std::string_view needs_backslash) {
    if (escaped_ && !is_one_of(c, needs_backslash)) out_.pop_back();
    out_ += c;
  }

  void separate(char separator) { copy(separator == '+' ? '+' : ',', State::kBeforeType); }

  void drop_trailing(std::string_view characters) { out_.erase(out_.find_last_not_of(characters) + 1); }

  std::string out_;
  State state_ = State::kBeforeType;
  bool escaped_ = false;
};

}  // namespace

std::string normalize_issuer_dn(std::string_view dn) { return Normalizer().run(dn); }

}  // namespace drovane::certmap
