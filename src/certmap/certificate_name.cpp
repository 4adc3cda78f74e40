#include "certmap/certificate_name.h"

#include <drovane/ldapu_cert.h>
#include <secasn1t.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/text.h"

namespace drovane::certmap {
namespace {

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

// Set in the first byte of a DER length whose other bits count the bytes that follow.
constexpr unsigned kLongLength = 0x80;

void free_item(SECItem* item) { SECITEM_FreeItem(item, PR_TRUE); }

std::optional<std::string> to_utf8(const SECItem& der) {
  const Handle<SECItem, free_item> utf8(CERT_DecodeAVAValue(&der));
  if (!utf8) return std::nullopt;
  return std::string(utf8->data, utf8->data + utf8->len);
}

// NSS escapes a control character with two digits, and anything else with a backslash alone.
std::optional<char> hex_escape_at(std::string_view text, size_t backslash) {
  const std::string_view digits = text.substr(backslash + 1, 2);
  unsigned char byte = 0;
  if (std::from_chars(digits.begin(), digits.end(), byte, 16).ptr - digits.begin() != 2) return std::nullopt;
  return static_cast<char>(byte);
}

}  // namespace

const AttributeType* find_attribute_type(SECOidTag tag) {
  const auto* type = std::ranges::find(kAttributeTypes, tag, &AttributeType::tag);
  return type == std::end(kAttributeTypes) ? nullptr : type;
}

std::optional<std::string> value_content(const CERTAVA& ava) {
  const std::string_view der(reinterpret_cast<const char*>(ava.value.data), ava.value.len);
  if (der.starts_with(SEC_ASN1_BMP_STRING) || der.starts_with(SEC_ASN1_UNIVERSAL_STRING)) {
    return to_utf8(ava.value);
  }
  size_t header_size = 2;
  if (der.size() >= header_size && (ava.value.data[1] & kLongLength)) {
    header_size += ava.value.data[1] & ~kLongLength;
  }
  return std::string(der.substr(std::min(header_size, der.size())));
}

std::optional<std::string> value_text(const CERTAVA& ava) {
  auto content = value_content(ava);
  if (!content || content->size() > kMaxTextLength) return std::nullopt;
  const auto length = static_cast<int>(content->size());
  std::array<char, kMaxTextLength + 1> text;
  if (CERT_RFC1485_EscapeAndQuote(text.data(), text.size(), content->data(), length) != SECSuccess) {
    return std::nullopt;
  }
  return text.data();
}

std::string unquote_value(std::string_view text) {
  std::string value;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') continue;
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
    ++i;
  }
  return false;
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
