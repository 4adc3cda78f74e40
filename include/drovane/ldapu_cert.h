/* Reading NSS certificates. Results are those of <drovane/ldapu.h>; after a failure the outputs are NULL.
 * Any thread may call these functions. */
#ifndef DROVANE_LDAPU_CERT_H
#define DROVANE_LDAPU_CERT_H

#include <cert.h>
#include <drovane/api.h>
#include <drovane/ldapu.h>

DROVANE_BEGIN_DECLS

/* The name as NSS prints it; release it with free(). LDAPU_ERR_EXTRACT_SUBJECT_FAILED or
 * LDAPU_ERR_EXTRACT_ISSUER_FAILED when there is no text, as for an empty name. */
DROVANE_API int ldapu_get_cert_subject_dn(CERTCertificate *cert, char **dn) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_get_cert_issuer_dn(CERTCertificate *cert, char **dn) DROVANE_NOEXCEPT;

/* A copy of the DER encoding; release it with free(). LDAPU_ERR_EXTRACT_DER_FAILED when it is empty. */
DROVANE_API int ldapu_get_cert_der(CERTCertificate *cert, unsigned char **der,
                                   unsigned int *length) DROVANE_NOEXCEPT;

/* 0 when the bytes are the certificate's DER encoding, else LDAPU_ERR_CERT_VERIFY_FAILED. */
DROVANE_API int ldapu_binary_cmp_certs(CERTCertificate *cert, const void *der,
                                       size_t length) DROVANE_NOEXCEPT;

/* The tag of "c", "o", "cn", "l", "st", "ou", "uid", "e", "mail", "dnqualifier" or "dc", in any letter case;
 * SEC_OID_UNKNOWN (0) for any other name. */
DROVANE_API SECOidTag certmap_name_to_secoid(const char *name) DROVANE_NOEXCEPT;

enum { LDAPU_SUBJECT_DN = 0, LDAPU_ISSUER_DN = 1 };

/* The values of one attribute in the name that `which` selects: the first of each RDN, in encoded order,
 * escaped and quoted as in a DN, NULL-terminated. They come in UTF-8 as NSS reads them, a TeletexString as
 * Latin-1. A value that NSS cannot read, such as a VisibleString, or one of more than 1023 characters, is
 * left out. LDAPU_FAILED when there is none, LDAPU_ERR_INVALID_ARGUMENT for an unknown attribute or selector.
 */
DROVANE_API int ldapu_get_cert_ava_val(CERTCertificate *cert, int which, const char *attribute,
                                       char ***values) DROVANE_NOEXCEPT;
/* Releases those values. Accepts NULL and returns 0. */
DROVANE_API int ldapu_free_cert_ava_val(char **values) DROVANE_NOEXCEPT;

/* 0 when the subject fits a group's memberCertificateDescription, else LDAPU_FAILED.
 *
 * A description is "{" and a DN, all of whose attributes the subject must have; letter case and surplus
 * spaces do not count. Of several attributes of one type the last counts, except that all organisational
 * units must appear, in the same order. "{" alone fits every certificate. There is no closing brace: one
 * would be part of the last value. */
DROVANE_API int ldapu_member_certificate_match(CERTCertificate *cert,
                                               const char *description) DROVANE_NOEXCEPT;

typedef struct ldapu_attr_getter {
  char *(*getter)(const CERTName *name); /* NULL for organisational units */
  const char *short_name;
  const char *long_name; /* or NULL */
} ldapu_attr_getter;

/* The attribute types that a description may use, ended by a row of NULLs. */
extern DROVANE_API const ldapu_attr_getter _attr_getter_table[];

DROVANE_END_DECLS

#endif
