/* Puts the SASL library to work in a daemon: its options come from the default configuration cache, its
 * messages go to a log, and its users are those of <drovane/saslldap.h>, which says how a login is decided.
 *
 * Call saslglue_init() at start-up, before other threads use SASL. After that any number of threads may use a
 * handle, each with connections of its own. Results are the codes of <sasl/sasl.h>. */
#ifndef DROVANE_SASLGLUE_H
#define DROVANE_SASLGLUE_H

#include <drovane/api.h>
#include <drovane/log.h>
#include <drovane/saslldap.h>

DROVANE_BEGIN_DECLS

typedef struct saslglue_handle saslglue_handle;

/* Starts the SASL library, unless an earlier call has, and stores a new handle. Treat a failure as fatal: a
 * second attempt at the start stops the process.
 *
 * `appname` must last as long as the process, and so must the `log` of the first call; NULL is the default
 * log. `mode` has no effect. The other arguments are those of saslldap_init(). */
DROVANE_API int saslglue_init(const char *appname, const char *family, int mode, LogSettings *log,
                              DomainMap *map, LdPoolCtx *pool, unsigned bind_slots, const char *auth_host,
                              int auth_port, int auth_usessl, saslglue_handle **handle) DROVANE_NOEXCEPT;

/* Only starts the SASL library. A process calls this once, or else saslglue_init(); never both. */
DROVANE_API int saslglue_init_onetime(const char *appname, int mode, LogSettings *log) DROVANE_NOEXCEPT;

/* Its connections must have been released. Accepts NULL. */
DROVANE_API void saslglue_free(saslglue_handle *handle) DROVANE_NOEXCEPT;

/* Stores a new server connection. The first four texts are not copied, and must outlive it.
 *
 *   ident        begins the SASL library's log lines about the connection
 *   separators   characters that split a login into local part and domain, besides "@"; or NULL
 *   check_realm  admits only users of the domain `user_realm`, and site administrators
 *   client_addr  numeric and without a port; with NULL, everybody under an address filter is refused
 *   service      such as "imap"; it selects the service.<service>.* options, which are read now
 *   user_realm   the domain of a login that names none; not NULL
 *
 * From `service` on, the arguments are those of sasl_server_new(). Once TLS protects the client, set
 * SASL_SSF_EXTERNAL to its strength.
 *
 * A daemon that calls sasl_server_start() itself, and not saslneg(), MUST make a new connection for each
 * exchange: after one that reached its last challenge, the SASL library accepts any other unchecked. */
DROVANE_API int saslglue_conn_new(saslglue_handle *handle, const char *ident, const char *separators,
                                  int check_realm, const char *client_addr, const char *service,
                                  const char *server_fqdn, const char *user_realm, const char *iplocalport,
                                  const char *ipremoteport, unsigned flags,
                                  sasl_conn_t **conn) DROVANE_NOEXCEPT;

/* In place of sasl_dispose(). Accepts NULL. */
DROVANE_API void saslglue_conn_free(sasl_conn_t *conn) DROVANE_NOEXCEPT;

/* Forgets that `old_password`, which must not be empty, was right, and with it all that the store and
 * verifypass() of this process remember of the entry `dn` (in any spelling of the DN), so that every
 * mechanism takes the new password at once. Other processes keep what they remember for service.authcachettl.
 * Returns 0, or DIGESTCACHE_ABSENT (-1) when the old password was not remembered for the entry, whether as an
 * ordinary user's or as a site administrator's. */
DROVANE_API int saslglue_uncachepass(saslglue_handle *handle, const char *dn,
                                     const char *old_password) DROVANE_NOEXCEPT;

/* ---- Hooks for the SASL library ---- */

/* Stores an empty name and returns SASL_UNAVAIL: each connection is given its host name. */
DROVANE_API int sasl_os_gethost(char *buffer, int length) DROVANE_NOEXCEPT;

/* Mutexes of the portability runtime. Locking and unlocking return SASL_OK. */
DROVANE_API void *sasl_mutex_alloc(void) DROVANE_NOEXCEPT;
DROVANE_API int sasl_mutex_lock(void *mutex) DROVANE_NOEXCEPT;
DROVANE_API int sasl_mutex_unlock(void *mutex) DROVANE_NOEXCEPT;
DROVANE_API void sasl_mutex_free(void *mutex) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
