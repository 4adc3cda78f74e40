// The attributes of a certificate's subject or issuer.
#pragma once

#include <cert.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// SEC_OID_UNKNOWN for a type that NSS does not know, where CERT_GetAVATag() gives a value outside the enum.
SECOidTag attribute_tag(const CERTAVA* ava);

// In encoded order, which is the reverse of a DN's text.
inline std::span<CERTRDN*> rdns_of(const CERTName& name) { return until_null(name.rdns); }
inline std::span<CERTAVA*> avas_of(const CERTRDN* rdn) { return until_null(rdn->avas); }

// In the order of a DN's text, the last RDN first.
inline std::vector<CERTRDN*> rdns_in_text_order(const CERTName& name) {
  const auto rdns = rdns_of(name);
  return {rdns.rbegin(), rdns.rend()};
}

// The value in UTF-8 as NSS reads it everywhere else, in the text of a name and in its getters: a
// TeletexString as Latin-1, wide characters as characters (as bytes, two Chinese characters can spell
// "anna"). None for a value that NSS cannot read, such as a VisibleString, or a malformed one.
std::optional<std::string> value_content(const CERTAVA& ava);

// That content escaped and quoted for a DN; none also beyond kMaxTextLength.
std::optional<std::string> value_text(const CERTAVA& ava);

// The byte that a backslash at `backslash` and the two hex digits behind it stand for.
std::optional<char> hex_escape_at(std::string_view text, size_t backslash);

// The bytes that a value's text from NSS stands for.
std::string unquote_value(std::string_view text);

// NSS writes a control character as a backslash and two digits even between quotes, where a directory only
// drops the backslash: CN="ann\00 " would name the entry of "ann00".
bool directory_would_misread(std::string_view dn);

// Whether the issuer's text from NSS stands for the whole name: NSS cuts a long value short.
bool issuer_dn_in_full(const CERTCertificate& cert, std::string_view text);

// The subject as NSS prints it, when that text names this very subject to a directory; else
// LDAPU_ERR_MALFORMED_SUBJECT_DN, or the code of ldapu_get_cert_subject_dn().
int subject_dn_for_directory(CERTCertificate* cert, CString& dn);

}  // namespace drovane::certmap
