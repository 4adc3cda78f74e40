/*
 * Translates between NSS's view of a certificate name and its text, and checks that the text says
 * the same as the name. spells_every_value does the check: it splits the text into plain values
 * with printed_values and compares them in step with those decoded from the certificate.
 * subject_dn_for_directory adds directory_would_misread and gives up a DN that fails either test,
 * while issuer_dn_in_full also accepts values printed as hex. A small table links tags, rule names
 * and LDAP names.
 */
#include "certmap/certificate_name.h"

#include <drovane/ldapu_cert.h>
#include <secoid.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "base/text.h"

namespace drovane::certmap {
namespace {

// Both e-mail types come out as `MAIL`, but their rule names differ, so `E` and `MAIL` look for
// different attributes.
constexpr AttributeType kAttributeTypes[] = {
    {SEC_OID_AVA_COUNTRY_NAME, "C", "C"},
    {SEC_OID_AVA_ORGANIZATION_NAME, "O", "O"},
    {SEC_OID_AVA_COMMON_NAME, "CN", "CN"},
    {SEC_OID_AVA_LOCALITY, "L", "L"},
    {SEC_OID_AVA_STATE_OR_PROVINCE, "ST", "ST"},
    {SEC_OID_AVA_ORGANIZATIONAL_UNIT_NAME, "OU", "OU"},
    {SEC_OID_RFC1274_UID, "UID", "UID"},
    {SEC_OID_PKCS9_EMAIL_ADDRESS, "E", "MAIL"},
    {SEC_OID_RFC1274_MAIL, "MAIL", "MAIL"},
    {SEC_OID_AVA_DN_QUALIFIER, "DNQualifier", "DNQualifier"},
    {SEC_OID_AVA_DC, "DC", "DC"},
};

// PR_TRUE frees the item itself along with its data.
void free_item(SECItem* item) { SECITEM_FreeItem(item, PR_TRUE); }

// The value texts of NSS's text of a name, last RDN first; none when an attribute has no "=".
std::optional<std::vector<std::string>> printed_values(std::string_view text) {
  std::vector<std::string> values;
  // A name without attributes prints as nothing; further down, that would count as a missing `=`.
  if (text.empty()) return values;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    // A backslash at the very end carries `i` past the size, hence `>=`.
    const bool at_end = i >= text.size();
    if (!at_end) {
      if (text[i] == '\\') {
        ++i;
        continue;
      }
      if (text[i] == '"') quoted = !quoted;
      // Separators count only outside quotes: `CN="a,b",O=c` gives `a,b` and `c`.
      if (quoted || (text[i] != ',' && text[i] != '+')) continue;
    }
    const std::string_view attribute = text.substr(start, i - start);
    const size_t equals = attribute.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    values.push_back(unquote_value(attribute.substr(equals + 1)));
    if (at_end) return values;
    start = i + 1;
  }
}

enum class Unreadable { kRefused, kAsHex };

// NSS prints a value that it cannot read as "#" and the hex of its encoding.
bool printed_as_hex(const CERTAVA& ava, std::string_view printed) {
  std::string hex = "#";
  for (const unsigned char byte : std::span(ava.value.data, ava.value.len))
    hex += string_printf("%02X", byte);
  return equals_ignoring_case(printed, hex);
}

// NSS cuts a long value short behind "...", so that two names can print the same.
bool spells_every_value(const CERTName& name, std::string_view text, Unreadable unreadable) {
  const auto printed = printed_values(text);
  if (!printed) return false;
  auto next = printed->begin();
  for (const CERTRDN* rdn : rdns_in_text_order(name)) {
    for (const CERTAVA* ava : avas_of(rdn)) {
      // Both sides must run out together: too few printed values end here, too many fail the final
      // comparison.
      if (next == printed->end()) return false;
      const auto value = value_content(*ava);
      const bool in_full =
          value ? *value == *next : unreadable == Unreadable::kAsHex && printed_as_hex(*ava, *next);
      if (!in_full) return false;
      ++next;
    }
  }
  return next == printed->end();
}

}  // namespace

const AttributeType* find_attribute_type(SECOidTag tag) {
  const auto* type = std::ranges::find(kAttributeTypes, tag, &AttributeType::tag);
  return type == std::end(kAttributeTypes) ? nullptr : type;
}

SECOidTag attribute_tag(const CERTAVA* ava) {
  const SECOidData* type = SECOID_FindOID(&ava->type);
  return type ? type->offset : SEC_OID_UNKNOWN;
}

std::optional<std::string> value_content(const CERTAVA& ava) {
  const Handle<SECItem, free_item> decoded(CERT_DecodeAVAValue(&ava.value));
  if (!decoded) return std::nullopt;
  // Built with the length, so a null byte inside the value is kept and takes part in comparisons.
  return std::string(reinterpret_cast<const char*>(decoded->data), decoded->len);
}

std::optional<std::string> value_text(const CERTAVA& ava) {
  auto content = value_content(ava);
  // Also keeps the int conversion below in range. Escaping can still outgrow the buffer, which NSS
  // reports as a failure.
  if (!content || content->size() > kMaxTextLength) return std::nullopt;
  const auto length = static_cast<int>(content->size());
  std::array<char, kMaxTextLength + 1> text;
  if (CERT_RFC1485_EscapeAndQuote(text.data(), text.size(), content->data(), length) != SECSuccess) {
    return std::nullopt;
  }
  return text.data();
}

std::optional<char> hex_escape_at(std::string_view text, size_t backslash) {
  const std::string_view digits = text.substr(backslash + 1, 2);
  unsigned char byte = 0;
  // Both characters must parse: in `\0x` only the first does, so that is no hex escape.
  if (std::from_chars(digits.begin(), digits.end(), byte, 16).ptr - digits.begin() != 2) return std::nullopt;
  return static_cast<char>(byte);
}

// NSS escapes a control character with two digits, and anything else with a backslash alone.
std::string unquote_value(std::string_view text) {
  std::string value;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') continue;
    // A lone backslash at the end stands for itself. Elsewhere `\2C` and `\,` both give a comma.
    if (text[i] != '\\' || i + 1 == text.size()) {
      value += text[i];
    } else if (const auto byte = hex_escape_at(text, i)) {
      value += *byte;
      i += 2;
    } else {
      value += text[++i];
    }
  }
  return value;
}

bool directory_would_misread(std::string_view dn) {
  bool quoted = false;
  for (size_t i = 0; i < dn.size(); ++i) {
    if (dn[i] == '"') quoted = !quoted;
    if (dn[i] != '\\') continue;
    if (quoted && hex_escape_at(dn, i)) return true;
    // Steps over the escaped character, so `\"` doesn't toggle `quoted`.
    ++i;
  }
  return false;
}

int subject_dn_for_directory(CERTCertificate* cert, CString& dn) {
  char* text = nullptr;
  // Also catches a null `cert`, before it is dereferenced below.
  if (const int code = ldapu_get_cert_subject_dn(cert, &text)) return code;
  // `dn` owns the text from here on, and `text` stays usable until `dn` is reset.
  dn.reset(text);
  // A directory decodes "#" and hex on terms of its own.
  const bool in_full = spells_every_value(cert->subject, text, Unreadable::kRefused);
  if (in_full && !directory_would_misread(text)) return LDAPU_SUCCESS;
  dn.reset();
  return LDAPU_ERR_MALFORMED_SUBJECT_DN;
}

bool issuer_dn_in_full(const CERTCertificate& cert, std::string_view text) {
  return spells_every_value(cert.issuer, text, Unreadable::kAsHex);
}

}  // namespace drovane::certmap

using namespace drovane;
using namespace drovane::certmap;

SECOidTag certmap_name_to_secoid(const char* name) noexcept {
  for (const AttributeType& type : kAttributeTypes) {
    if (equals_ignoring_case(type.name, or_empty(name))) return type.tag;
  }
  return SEC_OID_UNKNOWN;
}
