/*
 * Takes a libldap result chain apart into a vector, sorts that and links the same messages
 * together again, so none is copied. Each entry's keys are fetched once, before the sort, and the
 * comparisons then just walk these lists.
 */
#include "ldap/sorting.h"

#include <algorithm>
#include <compare>
#include <vector>

#include "base/c_memory.h"
#include "ldap/entry.h"

namespace drovane::ldap {
namespace {

struct Message {
  LDAPMessage* message;
  std::vector<LdapValues> keys;

  bool is_entry() const { return ldap_msgtype(message) == LDAP_RES_SEARCH_ENTRY; }
};

std::vector<LdapValues> sort_keys(LDAPMessage* entry, const char* const* attributes) {
  std::vector<LdapValues> keys;
  if (!attributes) {
    const LdapString dn = entry_dn(entry);
    // Without types, "cn=b,o=x" gives the list "b", "x", so DNs compare from their leftmost part
    // on.
    keys.emplace_back(dn ? ldap_explode_dn(dn.get(), /*notypes=*/1) : nullptr);
  }
  for (const char* attribute : until_null(attributes)) keys.push_back(values(entry, attribute));
  return keys;
}

std::weak_ordering compare_lists(std::span<char*> a, std::span<char*> b, CompareStrings compare) {
  // The first unequal pair decides. A list that is a prefix of the other comes first, and so does
  // an empty one.
  return std::lexicographical_compare_three_way(
      a.begin(), a.end(), b.begin(), b.end(),
      [compare](const char* x, const char* y) { return compare(x, y) <=> 0; });
}

bool precedes(const Message& a, const Message& b, CompareStrings compare) {
  // Two messages that are not entries tie here, which keeps the ordering strict, as the sort
  // requires.
  if (!a.is_entry() || !b.is_entry()) return a.is_entry();
  // Both vectors are equally long: sort_keys() adds one list per attribute, or a single one for
  // the DN.
  for (size_t i = 0; i < a.keys.size(); ++i) {
    const auto order = compare_lists(until_null(a.keys[i].get()), until_null(b.keys[i].get()), compare);
    if (std::is_neq(order)) return std::is_lt(order);
  }
  return false;
}

}  // namespace

void sort_entries(LDAPMessage*& chain, const char* const* attributes, CompareStrings compare) {
  std::vector<Message> messages;
  while (chain) {
    Message& taken = messages.emplace_back(Message{ldap_delete_result_entry(&chain, chain), {}});
    if (taken.is_entry()) taken.keys = sort_keys(taken.message, attributes);
  }
  std::ranges::stable_sort(messages,
                           [compare](const Message& a, const Message& b) { return precedes(a, b, compare); });

  // libldap can only add at the head.
  std::for_each(messages.rbegin(), messages.rend(),
                [&chain](const Message& sorted) { ldap_add_result_entry(&chain, sorted.message); });
}

}  // namespace drovane::ldap
