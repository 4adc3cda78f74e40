/* Turns a service's configuration into an NSS server: the certificate database, the cipher suites, the server
 * certificates, the session-ID cache, and the model socket from which connections are imported. Most daemons
 * need only prot_ssl_init() of <drovane/prot_ssl.h>, which calls sslinit().
 *
 * The set-up runs once per process, before it serves connections; no call here takes a lock. Each returns 0,
 * or -1 after logging why, except when the configuration turns TLS off. */
#ifndef DROVANE_SSLINIT_H
#define DROVANE_SSLINIT_H

#include <certt.h>
#include <drovane/api.h>
#include <keythi.h>
#include <prerror.h>
#include <prio.h>
#include <secmodt.h>

DROVANE_BEGIN_DECLS

struct PropertySet;

/* Sets up TLS by the options service.<service>.ssl.* and encryption.*. `pset` may be NULL, and adds nothing
 * to them. Close `*model` with PR_Close() whenever it is not NULL, also after -1. */
DROVANE_API int sslinit(const char *service, struct PropertySet *pset, PRFileDesc **model) DROVANE_NOEXCEPT;

/* ---- Daemons with several processes ---- */

/* NSS does not survive a fork, so the parent only calls sslinit_init_cache(), before it starts a worker. Each
 * worker calls sslinit_inherit_cache() and then runs the set-up; a session begun on one resumes on any, for
 * as long as the worker's own set-up allows (see qv_MakeSSLModel()). Once either call has succeeded, both do
 * nothing. */
DROVANE_API int sslinit_init_cache(const char *service) DROVANE_NOEXCEPT;
DROVANE_API int sslinit_inherit_cache(const char *service) DROVANE_NOEXCEPT;

/* ---- The steps of sslinit(), for a caller that supplies their arguments itself ---- */

/* Told of each problem, while PR_GetError() still gives its cause. */
typedef void (*SVRCOREWarnFunc)(void *argument, const char *message);

/* The warning function of sslinit(): it writes to the default log. */
DROVANE_API void sslinit_warn(void *argument, const char *message) DROVANE_NOEXCEPT;

/* The passwords of tokens, for NSS to ask when the configuration gives none. */
typedef struct SVRCOREFilePinObj SVRCOREFilePinObj;

/* Reads a file of lines "token name: password", which may be removed afterwards. Returns 0, or -1 with errno
 * set and a NULL `*pin`. */
DROVANE_API int SVRCORE_CreateFilePinObj(SVRCOREFilePinObj **pin, const char *path) DROVANE_NOEXCEPT;

/* Wipes the passwords; NSS asks the object no more. Accepts NULL. */
DROVANE_API void SVRCORE_DestroyFilePinObj(SVRCOREFilePinObj *pin) DROVANE_NOEXCEPT;

/* Calls qv_MakeSSLModel() with the certificate names of the active cipher families, at most two, and with
 * the cipher list and the time-outs that the options of `service` and those under `prefix` give. */
DROVANE_API int qv_SSLInitNoPset(const char *prefix, const char *service, const char *server_root,
                                 const char *cache_directory, int cache_size, SVRCOREFilePinObj *pin,
                                 SVRCOREWarnFunc warn, void *warn_argument, CERTCertificate **certificates,
                                 SECKEYPrivateKey **keys, PRFileDesc **model) DROVANE_NOEXCEPT;

/* Starts NSS on the database that service.<service>.ssl.certdb.path names, whatever the first three arguments
 * say, and makes the model socket, which is the caller's as with sslinit(). A second call fails.
 *
 * The connections of the process resume a session for `ssl3_timeout` seconds after the full handshake that
 * began it, or for a day when it is 0 or less, whichever process made the session-ID cache.
 *
 * `certificate_names` is a NULL-terminated list of "nickname" or "token:nickname". Without names the model
 * has no certificate; otherwise one of them must be usable, and a `cache_directory` other than NULL then gets
 * the session-ID cache. `certificates` and `keys`, unless NULL, have room for one element per name and
 * receive those in use, for the caller to release. `pin` stays the caller's; it and `warn` may be NULL. */
DROVANE_API int qv_MakeSSLModel(const char *server_root, const char *certdb_path, const char *keydb_path,
                                SVRCOREFilePinObj *pin, const char *cipher_list,
                                const char *const *certificate_names, const char *cache_directory,
                                int cache_size, int ssl2_timeout, int ssl3_timeout, SVRCOREWarnFunc warn,
                                void *warn_argument, CERTCertificate **certificates, SECKEYPrivateKey **keys,
                                PRFileDesc **model, const char *service) DROVANE_NOEXCEPT;

/* A password callback for NSS: a copy of the string `password`, released with PORT_Free(); NULL on a retry
 * or without a password. */
DROVANE_API char *qv_myPasswd(PK11SlotInfo *slot, PRBool retry, void *password) DROVANE_NOEXCEPT;

/* Compares at most `count` characters, with ASCII's letter case whatever the locale, and stops at the end of
 * `a`: 0 when `b` begins with `a`, when the two agree over `count` characters, and for a `count` below 1;
 * otherwise the difference of the first lower-cased characters that differ. */
DROVANE_API int qv_strncasecmp(const char *a, const char *b, int count) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
