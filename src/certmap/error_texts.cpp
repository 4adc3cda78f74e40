/*
 * Turns a result code into an English message. Positive codes go to ldap::error_text, while zero
 * and negative ones are looked up in the switch here. The texts that the switch returns are string
 * literals, so they stay valid for the life of the program and must not be freed.
 */
#include <drovane/ldapu.h>

#include "ldap/codes.h"

const char* ldapu_err2string(int code) noexcept {
  // This test comes first, so an LDAPU_ constant reaches its case only when its value is zero or
  // below.
  if (code > 0) return drovane::ldap::error_text(code);
  switch (code) {
    case LDAPU_SUCCESS: return "success";
    // Not only searches end here: ldapu_get_cert_ava_val returns this code when a name has no
    // readable value of the wanted attribute.
    case LDAPU_FAILED: return "ldap search didn't find an ldap entry";
    case LDAPU_CERT_MAP_FUNCTION_FAILED: return "Cert mapping function failed";
    case LDAPU_CERT_SEARCH_FUNCTION_FAILED: return "Cert search function failed";
    case LDAPU_CERT_VERIFY_FUNCTION_FAILED: return "Cert verify function failed";
    case LDAPU_CERT_MAP_INITFN_FAILED: return "Certmap InitFn function failed";
    case LDAPU_ERR_OUT_OF_MEMORY: return "out of memory";
    case LDAPU_ERR_URL_INVALID_PREFIX: return "invalid local ldap database url prefix -- must be ldapdb://";
    case LDAPU_ERR_URL_NO_BASEDN: return "base dn is missing in ldapdb url";
    case LDAPU_ERR_LDAP_INIT_FAILED: return "Couldn't initialize connection to the ldap directory server";
    case LDAPU_ERR_LOCAL_INIT_FAILED: return "Couldn't initialize connection to the local ldap directory";
    case LDAPU_ERR_SET_OPTION_FAILED: return "ldap_set_option failed for local ldap database";
    case LDAPU_ERR_NO_DEFAULT_CERTDB: return "default cert database not initialized when using LDAP over SSL";
    // read_blocks and read_default_block give this when read_whole_file returns no text.
    case LDAPU_ERR_CANNOT_OPEN_FILE: return "cannot open the config file";
    // Comes from read_default_block when the text ends without a block called `default`, even if
    // it had blocks of other names.
    case LDAPU_ERR_DBNAME_IS_MISSING: return "database name is missing";
    // Comes from a property line that has only separators behind the block's name, such as
    // `default:`.
    case LDAPU_ERR_PROP_IS_MISSING: return "database property is missing";
    // Comes up where a block should begin but the line doesn't open with the directive and white
    // space. A property line that bears another block's name ends up here too.
    case LDAPU_ERR_ILLEGAL_DIRECTIVE: return "illegal directive in the config file";
    case LDAPU_ERR_NOT_PROPVAL: return "internal error - LDAPU_ERR_NOT_PROPVAL";
    case LDAPU_ERR_NO_ISSUER_IN_CERT: return "cannot extract issuer DN from the cert";
    case LDAPU_ERR_NO_ISSUER_IN_RULES: return "issuer DN missing for non-default certmap";
    case LDAPU_ERR_CERTMAP_INFO_MISSING: return "cert to ldap entry mapping information is missing";
    // Covers a subject whose text doesn't spell out its values in full, such as one that NSS cut
    // short, and one that a directory would read differently.
    case LDAPU_ERR_MALFORMED_SUBJECT_DN: return "Found malformed subject DN in the certificate";
    case LDAPU_ERR_MAPPED_ENTRY_NOT_FOUND: return "Certificate couldn't be mapped to an ldap entry";
    case LDAPU_ERR_UNABLE_TO_LOAD_PLUGIN: return "Unable to load certmap plugin library";
    case LDAPU_ERR_INITFN_NOT_IN_PLUGIN: return "Could not find InitFn in the certmap plugin library";
    case LDAPU_ERR_PLUGIN_NEEDS_INITFN: return "InitFn must be provided when using certmap plugin library";
    // ldapu_binary_cmp_certs returns this for a null certificate and for a zero length as well as
    // for differing bytes.
    case LDAPU_ERR_CERT_VERIFY_FAILED: return "Could not matching certificate in User's LDAP entry";
    case LDAPU_ERR_CERT_VERIFY_NO_CERTS: return "User's LDAP entry doesn't have any certificates to compare";
    case LDAPU_ERR_MISSING_LIBRARY_NAME: return "Library name is missing in the config file";
    case LDAPU_ERR_MISSING_INITFN_NAME: return "Init function name is missing in the config file";
    case LDAPU_ERR_EMPTY_LDAP_RESULT: return "ldap search returned empty result";
    case LDAPU_ERR_MULTIPLE_MATCHES: return "ldap search returned multiple matches when one expected";
    case LDAPU_ERR_MISSING_RESULT_ENTRY: return "Could not extract entry from the ldap search result";
    case LDAPU_ERR_MISSING_UID: return "ldap entry is missing the 'uid' attribute value";
    case LDAPU_ERR_WRONG_ARGUMENTS: return "ldaputil API function called with wrong arguments";
    case LDAPU_ERR_RENAME_FAILED: return "Renaming of file failed";
    case LDAPU_ERR_BAD_VERIFYCERT_VALUE: return "VerifyCert property value must be on or off";
    case LDAPU_ERR_MISSING_RECORD_NAME: return "Cert issuer name is missing";
    case LDAPU_ERR_MISSING_PROPERTY_NAME: return "property name is missing";
    case LDAPU_ERR_UNKNOWN_CERT_ATTRIBUTE: return "unknown cert attribute";
    // ldapu_get_cert_ava_val gives this for a null certificate, an attribute name outside the
    // table, or a `which` that is neither subject nor issuer.
    case LDAPU_ERR_INVALID_ARGUMENT: return "invalid argument passed to the certmap API function";
    case LDAPU_ERR_INVALID_SUFFIX: return "invalid LDAP directory suffix";
    // Stands for a null certificate too, not just for a name that NSS couldn't print.
    case LDAPU_ERR_EXTRACT_SUBJECT_FAILED: return "Couldn't extract the subject DN from the certificate";
    case LDAPU_ERR_EXTRACT_ISSUER_FAILED: return "Couldn't extract the issuer DN from the certificate";
    case LDAPU_ERR_EXTRACT_DER_FAILED:
      return "Couldn't extract the original DER encoding from the certificate";
    case LDAPU_ERR_CIRCULAR_GROUPS: return "Circular groups were detected during group membership check";
    case LDAPU_ERR_INVALID_STRING: return "Invalid string";
    case LDAPU_ERR_INVALID_STRING_INDEX: return "Invalid string index";
    case LDAPU_ERR_MISSING_ATTRIBUTE_VALUE: return "Missing attribute value from the search result";
    case LDAPU_ERR_NOT_IMPLEMENTED: return "function not implemented yet";
    case LDAPU_ERR_INTERNAL: return "ldaputil internal error";
    // Gives a text even for a zero or negative code that no case names, so the switch never yields
    // null.
    default: return "internal error - unknown error code";
  }
}
