/*
 * Turns a comma-separated list of cipher names into NSS default preferences. enable_cipher_suites
 * walks a table of known suites, asks SVRCORE_FindCipher whether the list names each one, and
 * switches it on or off to match. These are process-wide defaults that new sockets inherit, so
 * they must be set before the model socket is created. The case-insensitive comparison at the end
 * is independent of this.
 */
#include "tls/cipher_suites.h"

#include <drovane/sslinit.h>
#include <ssl.h>

#include <algorithm>

#include "base/text.h"

namespace drovane::tls {
namespace {

// A list may use either the name or the alias; a suite with an empty alias can be chosen by its
// full name only.
struct CipherSuite {
  PRInt32 id;
  std::string_view name;
  std::string_view alias = {};
};

constexpr CipherSuite SERVSSL_ciphers[] = {
    {0xFF01, "SSL_EN_RC4_128_WITH_MD5", "rc4"},
    {0xFF02, "SSL_EN_RC4_128_EXPORT40_WITH_MD5", "rc4export"},
    {0xFF03, "SSL_EN_RC2_128_CBC_WITH_MD5", "rc2"},
    {0xFF04, "SSL_EN_RC2_128_CBC_EXPORT40_WITH_MD5", "rc2export"},
    {0xFF05, "SSL_EN_IDEA_128_CBC_WITH_MD5", "idea"},
    {0xFF06, "SSL_EN_DES_64_CBC_WITH_MD5", "des"},
    {0xFF07, "SSL_EN_DES_192_EDE3_CBC_WITH_MD5", "desede3"},
    {0x0001, "SSL_RSA_WITH_NULL_MD5", "rsa_null_md5"},
    {0x0002, "SSL_RSA_WITH_NULL_SHA"},
    {0x0003, "SSL_RSA_EXPORT_WITH_RC4_40_MD5", "rsa_rc4_40_md5"},
    {0x0004, "SSL_RSA_WITH_RC4_128_MD5", "rsa_rc4_128_md5"},
    {0x0005, "SSL_RSA_WITH_RC4_128_SHA"},
    {0x0006, "SSL_RSA_EXPORT_WITH_RC2_CBC_40_MD5", "rsa_rc2_40_md5"},
    {0x0007, "SSL_RSA_WITH_IDEA_CBC_SHA"},
    {0x0008, "SSL_RSA_EXPORT_WITH_DES40_CBC_SHA"},
    {0x0009, "SSL_RSA_WITH_DES_CBC_SHA", "rsa_des_sha"},
    {0x000A, "SSL_RSA_WITH_3DES_EDE_CBC_SHA", "rsa_3des_sha"},
    {0x000B, "SSL_DH_DSS_EXPORT_WITH_DES40_CBC_SHA"},
    {0x000C, "SSL_DH_DSS_WITH_DES_CBC_SHA"},
    {0x000D, "SSL_DH_DSS_WITH_3DES_EDE_CBC_SHA"},
    {0x000E, "SSL_DH_RSA_EXPORT_WITH_DES40_CBC_SHA"},
    {0x000F, "SSL_DH_RSA_WITH_DES_CBC_SHA"},
    {0x0010, "SSL_DH_RSA_WITH_3DES_EDE_CBC_SHA"},
    {0x0011, "SSL_DHE_DSS_EXPORT_WITH_DES40_CBC_SHA"},
    {0x0012, "SSL_DHE_DSS_WITH_DES_CBC_SHA"},
    {0x0013, "SSL_DHE_DSS_WITH_3DES_EDE_CBC_SHA"},
    {0x0014, "SSL_DHE_RSA_EXPORT_WITH_DES40_CBC_SHA"},
    {0x0015, "SSL_DHE_RSA_WITH_DES_CBC_SHA"},
    {0x0016, "SSL_DHE_RSA_WITH_3DES_EDE_CBC_SHA"},
    {0x0017, "SSL_DH_ANON_EXPORT_WITH_RC4_40_MD5"},
    {0x0018, "SSL_DH_ANON_WITH_RC4_128_MD5"},
    {0x0019, "SSL_DH_ANON_EXPORT_WITH_DES40_CBC_SHA"},
    {0x001A, "SSL_DH_ANON_WITH_DES_CBC_SHA"},
    {0x001B, "SSL_DH_ANON_WITH_3DES_EDE_CBC_SHA"},
    {0x001C, "SSL_FORTEZZA_DMS_WITH_NULL_SHA", "fortezza_null"},
    {0x001D, "SSL_FORTEZZA_DMS_WITH_FORTEZZA_CBC_SHA", "fortezza"},
    {0x001E, "SSL_FORTEZZA_DMS_WITH_RC4_128_SHA", "fortezza_rc4_128_sha"},
    {0xFEFF, "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA", "rsa_fips_3des_sha"},
    {0xFEFE, "SSL_RSA_FIPS_WITH_DES_CBC_SHA", "rsa_fips_des_sha"},
    {0x0062, "TLS_RSA_EXPORT1024_WITH_DES_CBC_SHA"},
    {0x0064, "TLS_RSA_EXPORT1024_WITH_RC4_56_SHA"},
    {0x0063, "TLS_DHE_DSS_EXPORT1024_WITH_DES_CBC_SHA"},
    {0x0065, "TLS_DHE_DSS_EXPORT1024_WITH_RC4_56_SHA"},
    {0x0066, "TLS_DHE_DSS_WITH_RC4_128_SHA"},
};

// Skips leading blanks and stops at the next one, so " rc4 x" gives "rc4". An item that is empty
// or all blanks gives an empty view.
std::string_view first_word(std::string_view item) {
  const auto begin = std::ranges::find_if_not(item, is_blank);
  return {begin, std::find_if(begin, item.end(), is_blank)};
}

bool SVRCORE_FindCipher(std::string_view cipher_list, const CipherSuite& suite) {
  return std::ranges::any_of(split(cipher_list, ','), [&](std::string_view item) {
    const std::string_view word = first_word(item);
    // An empty word would equal the empty alias of every suite that has none, so without this test
    // the gap in "rc4,,des" would turn all of those on.
    return !word.empty() &&
           (equals_ignoring_case(word, suite.name) || equals_ignoring_case(word, suite.alias));
  });
}

}  // namespace

bool enable_cipher_suites(std::string_view cipher_list) {
  bool any_named = false;
  for (const CipherSuite& suite : SERVSSL_ciphers) {
    const bool named = SVRCORE_FindCipher(cipher_list, suite);
    // Called with false as well, so a suite that NSS enables by itself is turned off unless the
    // list names it.
    SSL_CipherPrefSetDefault(suite.id, named);
    // Counts what the list names, not what NSS accepted, so a list of nothing but refused suites
    // still gives true.
    any_named |= named;
  }
  // NSS refuses the suites that it has dropped. That is no error, since clients get the newer suites that no
  // list governs, and a later warning must not give it as its cause.
  PR_SetError(0, 0);
  return any_named;
}

}  // namespace drovane::tls

// If b ends first, its terminator gives a positive difference, so the loop does not read past it.
// "RC4" against "rc2" with count 3 gives '4' - '2' = 2.
int qv_strncasecmp(const char* a, const char* b, int count) noexcept {
  // The unsigned cast makes bytes above 127 sort after ASCII, whether or not char is signed.
  const auto folded = [](char c) { return static_cast<unsigned char>(drovane::to_lower(c)); };
  for (int i = 0; i < count && a[i] != '\0'; ++i) {
    const int difference = folded(a[i]) - folded(b[i]);
    if (difference != 0) return difference;
  }
  return 0;
}
