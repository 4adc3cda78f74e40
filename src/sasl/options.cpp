#include "sasl/options.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "config/settings.h"

namespace drovane::sasl {
namespace {

// An option's name, cut to fit. Every connection asks for several, so it stays off the heap.
class Key {
 public:
  Key(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) size_ += piece.copy(&text_[size_], kMaxLength - size_);
    text_[size_] = '\0';
  }

  Key& lowered() {
    std::transform(text_.data(), &text_[size_], text_.data(), [](char c) { return to_lower(c); });
    return *this;
  }

  const char* c_str() const { return text_.data(); }

 private:
  static constexpr size_t kMaxLength = 255;

  std::array<char, kMaxLength + 1> text_;
  size_t size_ = 0;
};

std::optional<std::string> plaintext_restriction(const char* service) {
  if (!service) return std::nullopt;
  std::optional<std::string> strength =
      config::setting(Key{"service.", service, ".plaintextmincipher"}.c_str());
  if (!strength) return std::nullopt;
  if (*strength == "-1") strength = std::to_string(kUnreachableStrength);
  return concat("PLAIN:", *strength, ",LOGIN:", *strength);
}

std::optional<std::string> default_of(const char* service, const char* plugin, std::string_view option) {
  if (equals_ignoring_case(option, "enable")) {
    return allows_anonymous_login(service) ? "LDAP/*,ANONYMOUS/*" : "LDAP/*";
  }
  if (equals_ignoring_case(option, "restrict")) return plaintext_restriction(service);
  if (equals_ignoring_case(option, "translate")) return "this_plugin_does_not_exist";
  if (equals_ignoring_case(option, "user") && equals_ignoring_case(or_empty(plugin), "anonymous")) {
    return "anonymous";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_option(const char* service, const char* plugin, std::string_view option) {
  std::optional<std::string> value =
      config::setting(Key{"sasl.default.", or_empty(plugin), plugin ? "." : "", option}.lowered().c_str());
  return value ? value : default_of(service, plugin, option);
}

bool allows_anonymous_login(const char* service) {
  return service && config::switch_setting(Key{"service.", service, ".allowanonymouslogin"}.c_str(), false);
}

}  // namespace drovane::sasl
