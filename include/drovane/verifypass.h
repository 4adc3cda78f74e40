/* Password verification and user look-ups in the user directory.
 *
 * A daemon calls verifypass_init() once, after its configuration is loaded and before it starts threads. From
 * then on any number of threads may use everything here at once.
 *
 * An `error_text` receives a constant text of NSPR's error registry, that of a VERIFYPASS_ code of
 * <drovane/errors.h> or of an LDAP result code. Failures of the user's search are in the `language` given;
 * those of the domain, the policy and the bind are in the default language. */
#ifndef DROVANE_VERIFYPASS_H
#define DROVANE_VERIFYPASS_H

#include <drovane/api.h>
#include <drovane/errors.h>
#include <drovane/ldap_codes.h>
#include <stdint.h>

DROVANE_BEGIN_DECLS

/* ---- Start-up ---- */

enum {
  VERIFYPASS_MAX_CONNECTIONS = 10,
  VERIFYPASS_MAX_EXTRA_ATTRIBUTES = 10 /* not counting those that ldapattrs_nopass has anyway */
};

/* Installs the error texts, connects to the directory and, with hosted domains on, makes the process's domain
 * map. `extra_attributes` is NULL or a NULL-terminated list, which must last as long as the process, of the
 * attributes whose values each userattrs record is to carry.
 *
 * Ends the process with status 2 when the directory cannot be reached, when hosted domains lack their schema
 * version or suffix, or when SSL to the directory is switched on. */
DROVANE_API void verifypass_init(const char *const *extra_attributes) DROVANE_NOEXCEPT;

/* In place of verifypass_init(), with the number of connections for password checks (1 or more), and the
 * entries and seconds of the cache. Only SSL ends the process. With the directory down, calls fail until it
 * is back; without schema version or suffix the start-up is incomplete. */
DROVANE_API void verifypass_init_withoption(const char *const *extra_attributes, int connections,
                                            int cache_size, int cache_lifetime) DROVANE_NOEXCEPT;

/* The NULL-terminated attributes that a user's search asks for, "uid" first; NULL before start-up. The list
 * must not be changed. */
extern DROVANE_API char **ldapattrs_nopass;
DROVANE_API void verifypass_get_ldapattrs_nopass(char ***attributes) DROVANE_NOEXCEPT;

/* ---- Requests and results ---- */

/* What the daemon knows about a login. The library does not read the words in between. */
typedef struct verifypass_req {
  const char *req_domain; /* for a login without domain when service.defaultdomain is not set; may be NULL */
  void *daemon_words1[2];
  const char *client_addr; /* numeric; with NULL, every domain that has an address filter denies */
  void *daemon_words2[2];
  intptr_t skip_policy; /* non-zero: no status and no address filter is checked */
} verifypass_req;

typedef struct userattrs {
  char *internal_id; /* the uid in the default domain and outside all domains, else local@domain, where
                      * local is the uid without the domain's separator and the domain after it; at most
                      * AUTH_CANON_SZ - 1 characters, with no control character, no blank at either end
                      * and, where it is the bare uid, no at sign or login separator while hosted domains
                      * are on. Of several uids, the one that the login named. An entry whose uid would make
                      * no such id, or that holds its domain's separator without the domain after it, has
                      * none, and is refused */
  char *domain;      /* NULL when the user has none */
  char *ldap_dn;
  int siteadmin; /* 1 for a site administrator of the configuration directory */

  /* One NULL-terminated list, possibly empty, for each extra attribute in the order of start-up. NULL without
   * extra attributes and for a site administrator. */
  char ***attrvals;
} userattrs;

/* Releases a record that a call below stored in its `*attrs`, which must hold NULL before and still does
 * after a failure. Accepts NULL. */
DROVANE_API void userattrs_free(userattrs *attrs) DROVANE_NOEXCEPT;

/* ---- Verification ---- */

/* In place of a password's length: it ends at its NUL. */
enum { VERIFYPASS_TERMINATED = -1 };

/* Whether `login` and `password` belong to a user who may log in now, or else to a site administrator. The
 * policy comes first, so a disabled account is reported as such whatever the password. A password that is
 * empty or holds a NUL never passes. Blocks for the directory, the password bind for 10 seconds at most, the
 * site administrator's for 10 seconds and local.ldapsearchtimeout; and after a success for
 * service.plaintextloginpause.
 *
 * A success is cached in this process for service.authcachettl, and outlives a change of the user's
 * password, status or other attributes, and a move or deletion of the entry, made outside the library. The
 * domain's status and address filter are applied every time, as the domain map holds them (a change to a
 * domain is seen after up to local.dmaptimeout). It is verified afresh once the domain map no longer places
 * the cached entry in the domain that it lay in, once a site administrator is no longer on the list, and
 * after this process changes the entry's password or is told to forget it (saslglue_uncachepass()).
 *
 * A login that names a domain other than the default one never reaches an entry that lies in no domain.
 *
 * Returns 0 with `*attrs` set; `*error_text` is then NULL, or untouched when the cache answered. Otherwise
 * sets `*error_text` and returns 1, or -1 when the policy refused a cached success. */
DROVANE_API int verifypass(const char *login, const verifypass_req *request, userattrs **attrs,
                           const char *password, int password_length, PRLanguageCode language,
                           const char **error_text) DROVANE_NOEXCEPT;

/* Returns 0 when the directory accepts `password` for `dn`, else 1. No policy and no cache. A directory that
 * does not answer within 10 seconds gives the text of DROVANE_LDAP_TIMEOUT. While the directory is down it
 * tries five times in seven seconds. */
DROVANE_API int verifypass_ldap_byDN(const char *dn, const char *password,
                                     const char **error_text) DROVANE_NOEXCEPT;

/* In place of the domain of check_authpolicy(): the user has none. */
#define VERIFYPASS_NO_DOMAIN ((const char *)-1)

/* Applies the policy to an entry read with ldapattrs_nopass: the status and address filter of the domain that
 * holds it, then its inetUserStatus. `domain` is the one that the record names; NULL takes it from the
 * entry's DN, and any but the default domain needs the process's domain map. Returns 0 with `*attrs` set, or
 * -1. */
DROVANE_API int check_authpolicy(const verifypass_req *request, userattrs **attrs, LDAPMessage *entry,
                                 const char *domain, const char **error_text) DROVANE_NOEXCEPT;

/* ---- Look-ups, none of them cached ---- */

/* Finds the user as verifypass() does, policy included, and hands out the password that the directory holds
 * in the clear; wipe it and release it with free(). Returns 0, or -1. */
DROVANE_API int verifypass_getpass(const char *login, const verifypass_req *request, userattrs **attrs,
                                   char **password, PRLanguageCode language,
                                   const char **error_text) DROVANE_NOEXCEPT;

/* The record for a user id of at most 128 characters, without any policy. Its internal_id and domain are
 * those of the domain that holds the entry, as verifypass() gives them, so they may differ from `userid`: in
 * letter case, in the spelling of the domain, or by the domain of a nested one. An id that names a domain
 * other than the default one finds no entry that lies in no domain, and one whose entry is not the one that a
 * login of the id would find has no record (LDAP_NO_SUCH_OBJECT).
 *
 * Returns 0; LDAP_NO_SUCH_OBJECT when the user is missing or ambiguous or the domain unknown; another LDAP
 * result code when the directory fails; or -1 when its entries make no record. */
DROVANE_API int userattrs_get(const char *userid, userattrs **attrs) DROVANE_NOEXCEPT;

/* Stores the user id of the entry `dn`, to be released with free(), and returns 0; or returns 1. An entry
 * with several uids has none, and so has one whose id, looked up as a login, would find another entry or
 * several. */
DROVANE_API int verifypass_getUserDomain(const char *dn, char **userid,
                                         const char **error_text) DROVANE_NOEXCEPT;

/* The DN under which the users of `domain` are searched, to be released with free(); or NULL. A NULL domain
 * gives the configured base DN, and any other needs the process's domain map. `must_free`, unless NULL,
 * receives 1. */
DROVANE_API char *get_domain_basedn(const char *domain, const char **error_text,
                                    int *must_free) DROVANE_NOEXCEPT;

/* ---- Kept for the daemons that call them ---- */

/* Does nothing. */
DROVANE_API void verifypass_set(void *word1, void *word2, void *word3, void *word4) DROVANE_NOEXCEPT;

/* Refuses: stores NULL through each pointer that is not NULL, and returns -1. */
DROVANE_API int check_proxyauth(const void *word1, const void *word2, const void *word3, userattrs **attrs,
                                const char **error_text) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
