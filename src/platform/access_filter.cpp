/*
 * Decides from a list of rules whether a client address may connect. Wrap_AddFilter() splits the
 * text at commas and parses each piece into a sign and an address block, or "*" for everyone.
 * getwrapanswer() parses the client with the same address parser and tries the rules in the order
 * they were added; the first that matches decides. Since IPv4 is kept in mapped IPv6 form, one
 * comparison serves both families.
 */
#include <arpa/inet.h>
#include <drovane/platform/access_filter.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "base/assertion.h"
#include "base/text.h"

namespace drovane {
namespace {

constexpr int kIpv4Bits = 32;
constexpr int kIpv6Bits = 128;

// IPv4 addresses are held in their mapped IPv6 form.
using Address = std::array<unsigned char, kIpv6Bits / CHAR_BIT>;

struct Block {
  Address address;
  int prefix_bits;

  bool covers(const Address& other) const {
    const int whole_bytes = prefix_bits / CHAR_BIT;
    const int odd_bits = prefix_bits % CHAR_BIT;
    if (!std::equal(address.begin(), address.begin() + whole_bytes, other.begin())) return false;
    const auto last = static_cast<size_t>(whole_bytes);
    // With all 128 bits in the prefix, `last` lies past the end of the array; testing odd_bits
    // first keeps it from being used.
    return odd_bits == 0 || (address[last] ^ other[last]) >> (CHAR_BIT - odd_bits) == 0;
  }
};

// The mapped range ::ffff:0:0/96.
constexpr Block kAllIpv4 = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, kIpv6Bits - kIpv4Bits};

struct Rule {
  bool allows;
  std::optional<Block> block;  // none for "*"

  bool matches(const Address& client) const {
    if (!block) return true;
    // A short IPv6 prefix such as ::/0 covers the mapped range without meaning IPv4.
    if (block->prefix_bits < kAllIpv4.prefix_bits && kAllIpv4.covers(client)) return false;
    return block->covers(client);
  }
};

bool is_ipv6_text(std::string_view text) { return text.find(':') != std::string_view::npos; }

std::optional<Address> parse_address(std::string_view text) {
  std::array<char, INET6_ADDRSTRLEN> terminated;
  // inet_pton() stops at a null character and would accept whatever stands before it.
  if (text.find('\0') != std::string_view::npos || !copy_to_buffer(text, terminated)) return std::nullopt;
  // The mapped prefix is filled in beforehand: IPv4 parsing writes only the last four bytes, while
  // IPv6 parsing overwrites all sixteen.
  Address address = kAllIpv4.address;
  const int parsed = is_ipv6_text(text)
                         ? inet_pton(AF_INET6, terminated.data(), address.data())
                         : inet_pton(AF_INET, terminated.data(), &address[kAllIpv4.prefix_bits / CHAR_BIT]);
  if (parsed != 1) return std::nullopt;
  return address;
}

std::optional<Block> parse_block(std::string_view text) {
  const size_t slash = text.find('/');
  const std::optional<Address> address = parse_address(text.substr(0, slash));
  if (!address) return std::nullopt;
  // A lone address is a block of one, for IPv4 as well, as its mapped form has 128 bits.
  if (slash == std::string_view::npos) return Block{*address, kIpv6Bits};

  const std::string_view digits = text.substr(slash + 1);
  const std::optional<int> bits = parse_leading_int(digits);
  const int width = is_ipv6_text(text) ? kIpv6Bits : kIpv4Bits;
  // The check of every character turns away signs and trailing text.
  if (!bits || *bits > width || !std::ranges::all_of(digits, is_digit)) return std::nullopt;
  // An IPv4 length counts from the end of the mapped prefix: /8 becomes 128 - 32 + 8 = 104.
  return Block{*address, kIpv6Bits - width + *bits};
}

std::optional<Rule> parse_rule(std::string_view text) {
  const bool allows = text.starts_with('+');
  if (!allows && !text.starts_with('-')) return std::nullopt;
  text.remove_prefix(1);
  if (text == "*") return Rule{allows, std::nullopt};
  const std::optional<Block> block = parse_block(text);
  if (!block) return std::nullopt;
  return Rule{allows, block};
}

}  // namespace
}  // namespace drovane

using namespace drovane;

struct Wrap {
  std::vector<Rule> rules;

  // Takes all the rules of the text or none: one bad piece removes those added before it in the
  // same call.
  bool add(std::string_view text) {
    const size_t before = rules.size();
    for (const std::string_view piece : split(text, ',')) {
      const std::optional<Rule> rule = parse_rule(trim(piece));
      if (!rule) {
        rules.resize(before);
        return false;
      }
      rules.push_back(*rule);
    }
    return true;
  }

  bool allows(const Address& client) const {
    for (const Rule& rule : rules) {
      if (rule.matches(client)) return rule.allows;
    }
    // Without a match, a list that only denies lets the client in, and one with any "+" rule keeps
    // it out. An empty filter allows everyone.
    return std::ranges::none_of(rules, &Rule::allows);
  }
};

Wrap* Wrap_New() noexcept { return std::make_unique<Wrap>().release(); }

void Wrap_Delete(Wrap* filter) noexcept { delete filter; }

// A negative length means that the text ends at its null character.
int Wrap_AddFilter(Wrap* filter, int length, const char* text) noexcept {
  DROVANE_ASSERT(filter && text);
  const std::string_view rules = length < 0 ? text : std::string_view(text, static_cast<size_t>(length));
  return filter->add(rules) ? 0 : WRAP_INVALID;
}

int getwrapanswer(const Wrap* filter, const char* client_address) noexcept {
  DROVANE_ASSERT(filter);
  const std::optional<Address> client = parse_address(or_empty(client_address));
  // An address that cannot be parsed is denied, even by an empty filter.
  return client && filter->allows(*client) ? WRAP_ALLOWED : WRAP_DENIED;
}
