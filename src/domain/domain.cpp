#include "domain/domain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace drovane::domain {

size_t Domain::NameHash::operator()(std::string_view name) const {
  // Eight bytes at a time, with the bit that tells ASCII letters' cases set: names that differ only in case
  // collide, as they must, and a few others too, which SameName tells apart.
  constexpr uint64_t kCaseBits = 0x2020202020202020ULL;
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  uint64_t hash = name.size();
  while (name.size() >= sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, name.data(), sizeof word);
    hash = (hash ^ (word | kCaseBits)) * kMultiplier;
    name.remove_prefix(sizeof word);
  }
  uint64_t rest = 0;
  std::memcpy(&rest, name.data(), name.size());
  hash = (hash ^ (rest | kCaseBits)) * kMultiplier;
  return static_cast<size_t>(hash ^ (hash >> 29));
}

bool Domain::SameName::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

void Domain::add_attribute(std::string_view name, std::span<const berval> values) {
  // The directory sends each attribute once; should it not, the first one counts, as for libldap's readers.
  const auto [place, added] = attributes_.try_emplace(std::string(name));
  if (!added) return;
  Attribute& held = place->second;
  const auto with_nul = std::ranges::find_if(
      values, [](const berval& value) { return std::memchr(value.bv_val, '\0', value.bv_len) != nullptr; });
  if (with_nul != values.end()) {
    held.unreadable.emplace(with_nul->bv_val, with_nul->bv_len);
    return;
  }
  held.values.reset(allocate_zeroed<char*>(values.size() + 1).release());
  for (size_t i = 0; i < values.size(); ++i) {
    held.values.get()[i] = copy_string({values[i].bv_val, values[i].bv_len}).release();
  }
}

const Domain::Attribute* Domain::find(std::string_view attribute) const {
  // The SASL policy asks under the names of its properties.
  if (attribute.starts_with('*')) attribute.remove_prefix(1);
  const auto found = attributes_.find(attribute);
  return found == attributes_.end() ? nullptr : &found->second;
}

char** Domain::values(std::string_view attribute) const {
  const Attribute* held = find(attribute);
  return held ? held->values.get() : nullptr;
}

const char* Domain::first_value(std::string_view attribute) const {
  char** const list = values(attribute);
  return list ? list[0] : nullptr;
}

Domain::Lookup Domain::attribute(std::string_view attribute) const {
  const Attribute* held = find(attribute);
  if (!held) return {};
  return {held->values.get(), held->unreadable ? &*held->unreadable : nullptr};
}

const std::string* Domain::unreadable_value(std::string_view attribute) const {
  const Attribute* held = find(attribute);
  return held && held->unreadable ? &*held->unreadable : nullptr;
}

std::optional<char> Domain::uid_separator() const {
  const char* value = attribute("mailDomainUidSeparator").first();
  if (is_null_or_empty(value)) return std::nullopt;
  return value[0];
}

}  // namespace drovane::domain
