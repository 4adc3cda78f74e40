/*
 * Moves a user's directory entry into the SASL library's property context. The requested property
 * names determine which attributes to search for, and fill() later writes the values found under
 * those same names. attribute_of() makes the choice for erasing, searching and filling alike, so
 * the three agree on which properties belong to the identity at hand. AttributeLists keeps
 * finished search lists for reuse by connections with equal requests.
 */
#include "sasl/properties.h"

#include <algorithm>

#include "base/text.h"

namespace drovane::sasl {
namespace {

std::span<const propval> requested(propctx* context) {
  const propval* first = prop_get(context);
  // The library ends its array with a null name; without a context the span is empty.
  size_t count = 0;
  while (first && first[count].name) ++count;
  return {first, count};
}

// Every login compares all requested names with each other, and most pairs differ at once.
bool is_same_attribute(const char* a, const char* b) {
  while (*a && to_lower(*a) == to_lower(*b)) ++a, ++b;
  return *a == *b;
}

bool is_dn(std::string_view attribute) { return equals_ignoring_case(attribute, "dn"); }

// What mechanisms would accept in place of the password. The directory does not change it with the password.
bool is_derived_secret(std::string_view attribute) {
  return attribute == "authPassword" || attribute.starts_with("cmusaslsecret");
}

// A hash would serve as the password itself, and a NUL would make a shorter one.
bool is_plaintext(std::string_view password) {
  return !password.empty() && !password.starts_with('{') && password.find('\0') == std::string_view::npos;
}

std::span<const Secret> values_in(const usercache_result& user, std::string_view attribute) {
  for (const usercache_result::Attribute& held : user.attributes) {
    if (equals_ignoring_case(held.name, attribute)) return held.values;
  }
  return {};
}

// prop_set() adds to the values a property already has, so those of an earlier identity must be
// erased before new ones are filled in.
int add_value(propctx* context, const char* property, std::string_view value) {
  return prop_set(context, property, value.data(), static_cast<int>(value.size()));
}

}  // namespace

void IdentityProperties::erase() {
  for (const propval& property : requested(context_)) {
    // Properties of an identity outside `kind_`, and derived secrets, keep their values.
    if (property.values && attribute_of(property)) prop_erase(context_, property.name);
  }
}

// The pointers lead into the context's own names, so the result must not outlive them. For both
// identities, "*userPassword", "userPassword", "dn" and "mail" give uid, userPassword, mail and
// the closing null.
std::vector<const char*> IdentityProperties::attributes() const {
  const std::span<const propval> properties = requested(context_);
  std::vector<const char*> names;
  names.reserve(properties.size() + 2);
  names.push_back("uid");
  for (const propval& property : properties) {
    const char* attribute = attribute_of(property);
    // The DN comes with the entry itself and is no attribute to search for.
    if (!attribute || is_dn(attribute)) continue;
    const auto is_same = [attribute](const char* name) { return is_same_attribute(name, attribute); };
    if (std::ranges::none_of(names, is_same)) names.push_back(attribute);
  }
  names.push_back(nullptr);
  return names;
}

int IdentityProperties::fill(const usercache_result& user) {
  for (const propval& property : requested(context_)) {
    const char* attribute = attribute_of(property);
    if (!attribute) continue;
    // A failure leaves the properties before this one filled.
    if (const int code = fill_one(property.name, attribute, user)) return code;
  }
  return SASL_OK;
}

const char* IdentityProperties::attribute_of(const propval& property) const {
  // A leading '*' marks a property of the authentication identity, others belong to the
  // authorization identity. With only SASL_CU_AUTHZID in `kind_`, "*mail" gives null and "mail"
  // gives "mail".
  const bool of_authid = property.name[0] == '*';
  if (!(kind_ & (of_authid ? SASL_CU_AUTHID : SASL_CU_AUTHZID))) return nullptr;
  const char* attribute = of_authid ? property.name + 1 : property.name;
  return is_derived_secret(attribute) ? nullptr : attribute;
}

int IdentityProperties::fill_one(const char* property, std::string_view attribute,
                                 const usercache_result& user) {
  if (is_dn(attribute)) return add_value(context_, property, user.dn);

  // An empty list says "looked up, and absent". Mechanisms would read a first password from it regardless.
  const bool is_password = equals_ignoring_case(attribute, "userpassword");
  const std::span<const Secret> values = values_in(user, attribute);
  if (values.empty() && !is_password) return prop_set(context_, property, nullptr, 0);

  for (const Secret& value : values) {
    // If no value passes, the password property stays without a list, just as when the entry has
    // no password.
    if (is_password && !is_plaintext(value.view())) continue;
    if (const int code = add_value(context_, property, value.view())) return code;
  }
  return SASL_OK;
}

std::shared_ptr<const AttributeLists::List> AttributeLists::of(propctx* context, unsigned kind) {
  const std::span<const propval> properties = requested(context);
  const auto made_for = [&](const List& list) {
    // Order counts: the same names requested in another order make a separate list.
    return list.kind == kind && std::ranges::equal(properties, list.requested,
                                                   [](const propval& property, const std::string& name) {
                                                     return name == property.name;
                                                   });
  };
  std::unique_lock lock(mutex_);
  for (const std::shared_ptr<const List>& list : lists_) {
    if (made_for(*list)) return list;
  }
  lock.unlock();

  auto list = std::make_shared<List>();
  list->kind = kind;
  // Copied, because the list outlives the context it was made from.
  for (const propval& property : properties) list->requested.emplace_back(property.name);
  for (const char* name : IdentityProperties(context, kind).attributes()) {
    if (name) list->names.emplace_back(name);
  }
  // The extra attributes are wanted only of the user who logs in.
  if (kind & SASL_CU_AUTHID) {
    for (const std::string& name : authid_attributes_) {
      const auto is_same = [&name](const std::string& held) { return equals_ignoring_case(held, name); };
      if (std::ranges::none_of(list->names, is_same)) list->names.push_back(name);
    }
  }
  // Pointers are taken only once `names` is complete, since a growing vector moves its strings and
  // short ones hold their text inside.
  for (const std::string& name : list->names) list->attributes.push_back(name.c_str());
  list->attributes.push_back(nullptr);

  lock.lock();
  // The number rises under the lock and is not reused after a list is dropped, so a key never
  // stands for two different lists.
  list->key = std::to_string(++made_);
  // Drops the oldest list; whoever still holds it keeps it alive.
  if (lists_.size() >= kMostLists) lists_.erase(lists_.begin());
  lists_.push_back(list);
  return list;
}

const propval* find_property(propctx* context, const char* name) {
  const std::span<const propval> properties = requested(context);
  // The library keeps the pointer with which a name was requested.
  auto found = std::ranges::find(properties, name, &propval::name);
  if (found == properties.end())
    found = std::ranges::find(properties, std::string_view(name), &propval::name);
  return found == properties.end() ? nullptr : &*found;
}

// Null if the property was not requested, has no value or holds an empty DN. The text belongs to
// the context and is gone once that is cleared.
const char* authid_dn(propctx* context) {
  const propval* property = find_property(context, kAuthidDnProperty);
  const char* dn = property && property->values ? property->values[0] : nullptr;
  return is_null_or_empty(dn) ? nullptr : dn;
}

}  // namespace drovane::sasl
