// The attributes of a certificate's subject or issuer.
#pragma once

#include <cert.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/c_memory.h"

namespace drovane::certmap {

using NssString = Handle<char, PORT_Free>;

// For a value's text, and for the DN and the filter that a subject maps to.
inline constexpr size_t kMaxTextLength = 1023;

struct AttributeType {
  SECOidTag tag;
  const char* name;       // in the rules, in any letter case
  const char* ldap_name;  // in a DN or filter
};

// Null for a tag that the rules have no name for.
const AttributeType* find_attribute_type(SECOidTag tag);

// In encoded order, which is the reverse of a DN's text.
inline std::span<CERTRDN*> rdns_of(const CERTName& name) { return until_null(name.rdns); }
inline std::span<CERTAVA*> avas_of(const CERTRDN* rdn) { return until_null(rdn->avas); }

// The bytes behind the value's DER tag and length, but a string of wide characters in UTF-8: as bytes, two
// Chinese characters can spell "anna". None when such a string is malformed.
std::optional<std::string> value_content(const CERTAVA& ava);

// That content escaped and quoted for a DN; none also beyond kMaxTextLength.
std::optional<std::string> value_text(const CERTAVA& ava);

// The bytes that a value's text from NSS stands for.
std::string unquote_value(std::string_view text);

// NSS writes a control character as a backslash and two digits even between quotes, where a directory only
// drops the backslash: CN="ann\00 " would name the entry of "ann00".
bool directory_would_misread(std::string_view dn);

}  // namespace drovane::certmap
