#include "sasl/options.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "base/immortal.h"
#include "base/text.h"
#include "config/settings.h"
#include "config/settings_version.h"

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

std::optional<std::string> look_up(const char* service, const char* plugin, std::string_view option) {
  std::optional<std::string> value =
      config::setting(Key{"sasl.default.", or_empty(plugin), plugin ? "." : "", option}.lowered().c_str());
  return value ? value : default_of(service, plugin, option);
}

// Every connection asks for the same few options, whose answers change only with the configuration.
class Answers {
 public:
  std::optional<std::string> of(const char* service, const char* plugin, std::string_view option) {
    // Made in place, so that a known answer allocates nothing.
    thread_local std::string key;
    key.clear();
    key.append(or_empty(service)).append(1, '\0').append(plugin ? "+" : "-").append(or_empty(plugin));
    key.append(1, '\0').append(option);
    // Taken before the options are read, so that a change in between makes the answer stale at once.
    const config::SettingsVersion version = config::settings_version();
    std::unique_lock lock(mutex_);
    if (const auto found = kept_.find(key); found != kept_.end() && found->second.version == version) {
      return found->second.answer;
    }
    lock.unlock();

    std::optional<std::string> answer = look_up(service, plugin, option);
    lock.lock();
    // The library, its plug-ins and the daemon's services name a few dozen at most.
    if (kept_.size() >= kMostAnswers) kept_.clear();
    kept_.insert_or_assign(key, Kept{version, answer});
    return answer;
  }

 private:
  static constexpr size_t kMostAnswers = 1024;

  struct Kept {
    config::SettingsVersion version;
    std::optional<std::string> answer;
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace

std::optional<std::string> read_option(const char* service, const char* plugin, std::string_view option) {
  return immortal<Answers>().of(service, plugin, option);
}

bool allows_anonymous_login(const char* service) {
  return service && config::switch_setting(Key{"service.", service, ".allowanonymouslogin"}.c_str(), false);
}

}  // namespace drovane::sasl
