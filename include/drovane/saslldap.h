/* The SASL user store: answers the SASL library's questions about users from the directories. Daemons reach
 * it through <drovane/saslglue.h>. Results are the codes of <sasl/sasl.h>.
 *
 * A login on one of its connections goes through three steps, and ends with the code of the first that fails:
 *
 *   each identity is looked up   SASL_NOUSER; SASL_FAIL when it is ambiguous or lies in no domain;
 *                                SASL_UNAVAIL when its entry has no uid that can stand for it alone (as
 *                                for <drovane/verifypass.h>'s internal_id);
 *                                SASL_ENCRYPT when the mechanism needs a stronger SASL_SSF_EXTERNAL
 *   the password is checked      SASL_BADAUTH
 *   the policy is applied        SASL_BADPROT for another realm; SASL_DISABLED; SASL_NOAUTHZ; SASL_NOUSER
 *                                when the identity's domain is gone
 *
 * Any of them gives SASL_UNAVAIL when a directory fails, and all of them block the calling thread while they
 * wait for one. SASL_USERNAME is then "local@domain", a site administrator's bare uid, or "anonymous".
 *
 * Each property that sasl_auxprop_request() names receives the values of that attribute: of the authenticated
 * user when it begins with "*", else of the user acted for. "dn" is the entry's DN. Every connection requests
 * "*dn" and the user's status and access attributes ("*inetUserStatus" and the others that the policy reads),
 * which a daemon finds filled after a login. The policy judges them on the entry itself.
 *
 * sasl_setpass() replaces the password of the connection's authentication identity, which its `user` must
 * name. It does not check the old password, and accepts no flag but SASL_SET_CREATE. On success the store and
 * verifypass() forget all that they remember of the entry, so the new password counts at once everywhere.
 *
 * Any number of threads may use a store, each with connections of its own. */
#ifndef DROVANE_SASLLDAP_H
#define DROVANE_SASLLDAP_H

#include <drovane/api.h>
#include <drovane/domain_map.h>
#include <drovane/ldap_pool.h>
#include <sasl/sasl.h>

DROVANE_BEGIN_DECLS

typedef struct saslldap_server_ctx saslldap_server_ctx;

/* Makes a store, without a request to a directory, and returns SASL_OK. The SASL library must have been
 * started, and no other thread may be using it.
 *
 *   family      "mail", or another prefix of the attributes <family>UserStatus and the like
 *   map, pool   where users are searched; both must outlive the store. A NULL map is the process's
 *   bind_slots  how many connections check passwords; 1 or more
 *   auth_host   with `auth_port`, the directory that they connect to
 *   auth_usessl must be 0, or the first password check stops the process */
DROVANE_API int saslldap_init(const char *family, DomainMap *map, LdPoolCtx *pool, unsigned bind_slots,
                              const char *auth_host, int auth_port, int auth_usessl,
                              saslldap_server_ctx **store) DROVANE_NOEXCEPT;

/* Its connections must have been released. Accepts NULL. */
DROVANE_API void saslldap_free(saslldap_server_ctx *store) DROVANE_NOEXCEPT;

/* As saslglue_conn_new(), with `count` callback entries of the caller's. They are copied behind the store's
 * four, and may end with SASL_CB_LIST_END. The store answers the options that its checks rest on ahead of
 * the caller's option callback; docs/configuration.md lists them. */
DROVANE_API int saslldap_conn_new(saslldap_server_ctx *store, const char *ident, const char *separators,
                                  int check_realm, const char *client_addr, const char *service,
                                  const char *server_fqdn, const char *user_realm, const char *iplocalport,
                                  const char *ipremoteport, const sasl_callback_t *callbacks, unsigned count,
                                  unsigned flags, sasl_conn_t **conn) DROVANE_NOEXCEPT;

/* Disposes of a connection, which may be NULL. Then `release`, unless NULL, receives a copy of the caller's
 * first callback entry. */
DROVANE_API void saslldap_conn_free(sasl_conn_t *conn,
                                    void (*release)(sasl_callback_t *entry)) DROVANE_NOEXCEPT;

/* As saslglue_uncachepass(). */
DROVANE_API int saslldap_uncachepass(saslldap_server_ctx *store, const char *dn,
                                     const char *old_password) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
