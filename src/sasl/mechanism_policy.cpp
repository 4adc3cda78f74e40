/*
 * Decides which SASL mechanisms a service may offer and how strong a connection each needs. A
 * MechanismPolicy reads the service's options once; strength_needed() then turns them into one
 * number per mechanism, on which the lists, the plaintext rule and admit() all rest.
 * ServicePolicies shares the finished policy and its filtered lists between connections until the
 * settings version changes.
 */
#include "sasl/mechanism_policy.h"

#include <sasl/saslplug.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "sasl/callbacks.h"
#include "sasl/options.h"

namespace drovane::sasl {
namespace {

constexpr std::string_view kAnonymousMechanism = "ANONYMOUS";

// Its plug-in accepts the LM response, which ignores a password's letter case and all after 14 characters.
constexpr std::string_view kUnsoundMechanism = "NTLM";

// The SASL library takes this strength for integrity without encryption.
constexpr int kIntegrityOnly = 1;

bool enables_anonymous(const char* service) {
  if (!allows_anonymous_login(service)) return false;
  const std::string enabled = read_option(service, nullptr, "enable").value_or("");
  return std::ranges::any_of(split(enabled, ','), [](std::string_view item) {
    return equals_ignoring_case(trim(item.substr(0, item.find('/'))), kAnonymousMechanism);
  });
}

// A mistyped restriction must not lift itself, nor an empty one: "0x80" is no 0, and "128abc" no 128.
int parse_strength(std::string_view text) {
  int strength = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), strength);
  // from_chars() accepts a minus sign, and a negative strength would restrict nothing, so "-1" is
  // refused by its first character. A number too large for an int sets `error` and counts as
  // unreachable too.
  const bool is_whole_number =
      !text.empty() && is_digit(text.front()) && error == std::errc() && end == text.data() + text.size();
  return is_whole_number ? strength : kUnreachableStrength;
}

}  // namespace

bool is_anonymous_login(sasl_conn_t* conn, std::string_view identity) {
  // A directory user could bear this name as well, so the mechanism has to match too.
  return identity == "anonymous" &&
         or_empty(connection_property<char>(conn, SASL_MECHNAME)) == kAnonymousMechanism;
}

std::string installed_mechanisms() {
  const auto append = [](server_sasl_mechanism_t* mechanism, sasl_info_callback_stage_t stage,
                         void* list) noexcept {
    // The library also calls at the start and end of the list, without a mechanism to read.
    if (stage == SASL_INFO_LIST_MECH)
      *static_cast<std::string*>(list) += concat(mechanism->plug->mech_name, ' ');
  };
  std::string names;
  sasl_server_plugin_info(nullptr, append, &names);
  return names;
}

MechanismPolicy::MechanismPolicy(const char* service) : anonymous_(enables_anonymous(service)) {
  const std::optional<std::string> restricted = read_option(service, nullptr, "restrict");
  if (!restricted) return;
  for (const std::string_view item : split(*restricted, ',')) {
    const size_t colon = item.find(':');
    // An entry without a strength bans its mechanism: "PLAIN:128,GSSAPI" demands 128 for PLAIN and
    // leaves GSSAPI unusable.
    const int strength =
        colon == std::string_view::npos ? kUnreachableStrength : parse_strength(trim(item.substr(colon + 1)));
    restrictions_.push_back({std::string(trim(item.substr(0, colon))), strength});
  }
}

std::string MechanismPolicy::usable_among(std::string_view mechanisms) const {
  std::string usable;
  usable.reserve(mechanisms.size());
  while (!mechanisms.empty()) {
    const std::string_view name(mechanisms.begin(), std::ranges::find_if(mechanisms, is_space));
    // A mechanism that merely needs encryption stays listed, since admit() judges the actual
    // connection.
    if (!name.empty() && strength_needed(name) < kUnreachableStrength) {
      if (!usable.empty()) usable += ' ';
      usable += name;
    }
    // Drops the name and one blank; the minimum covers a last name with no blank after it. A
    // second blank in a row gives an empty name, which is skipped.
    mechanisms.remove_prefix(std::min(name.size() + 1, mechanisms.size()));
  }
  return usable;
}

bool MechanismPolicy::forbids_plaintext() const {
  return strength_needed("PLAIN") > kIntegrityOnly && strength_needed("LOGIN") > kIntegrityOnly;
}

int MechanismPolicy::admit(std::string_view mechanism, sasl_ssf_t external_strength) const {
  const int needed = strength_needed(mechanism);
  if (needed >= kUnreachableStrength) return SASL_NOMECH;
  // The cast is sound because strength_needed() starts from 0 and only rises. With 128 needed, an
  // external strength of 56 gives SASL_ENCRYPT.
  return external_strength < static_cast<sasl_ssf_t>(needed) ? SASL_ENCRYPT : SASL_OK;
}

int MechanismPolicy::strength_needed(std::string_view mechanism) const {
  if (equals_ignoring_case(mechanism, kUnsoundMechanism)) return kUnreachableStrength;
  if (!anonymous_ && equals_ignoring_case(mechanism, kAnonymousMechanism)) return kUnreachableStrength;
  int needed = 0;
  for (const Restriction& restriction : restrictions_) {
    // Of several entries for one mechanism the strictest wins: "PLAIN:56,PLAIN:128" needs 128.
    if (equals_ignoring_case(restriction.mechanism, mechanism))
      needed = std::max(needed, restriction.strength);
  }
  return needed;
}

std::shared_ptr<const ServicePolicy> ServicePolicies::of(const char* service) {
  const std::string_view name = or_empty(service);
  // Taken before the options are read, so that a change in between makes the policy stale at once.
  const config::SettingsVersion version = config::settings_version();
  std::unique_lock lock(mutex_);
  if (const auto found = kept_.find(name); found != kept_.end() && found->second.version == version) {
    return found->second.policy;
  }
  // Options are read without the lock, so two threads may make the same policy; the later one
  // replaces the other.
  lock.unlock();

  MechanismPolicy policy(service);
  std::string default_mech_list = policy.usable_among(installed_);
  std::optional<std::string> configured = read_option(service, nullptr, "mech_list");
  // Stays set even if no mechanism is left, so that an emptied list differs from one never
  // configured.
  if (configured) configured = policy.usable_among(*configured);
  auto made = std::make_shared<const ServicePolicy>(
      ServicePolicy{std::move(policy), std::move(default_mech_list), std::move(configured)});
  lock.lock();
  // Policies already handed out survive this through their shared_ptr.
  if (kept_.size() >= kMostServices) kept_.clear();
  kept_.insert_or_assign(std::string(name), Kept{version, made});
  return made;
}

}  // namespace drovane::sasl
