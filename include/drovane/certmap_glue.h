/* Logging in with a TLS client certificate: certificate mapping as a daemon uses it. */
#ifndef DROVANE_CERTMAP_GLUE_H
#define DROVANE_CERTMAP_GLUE_H

#include <certt.h>
#include <drovane/api.h>
#include <drovane/domain_map.h>
#include <drovane/ldap_pool.h>
#include <drovane/ldapu.h>

DROVANE_BEGIN_DECLS

/* Loads the rules from shared/config/certmap.conf under `server_root`, and sets the table of
 * <drovane/ldapu_table.h> so that its LDAP handles are pools. Returns 0, or a code of <drovane/ldapu.h> after
 * a Critical log line.
 *
 * Call it before any thread maps. A second call stops the process, even after a failure. `map` (NULL: the
 * process's), `pool` and `default_domain` are not copied and must last. `library_name`, which may be NULL, is
 * handed to the rules' plug-ins. */
DROVANE_API int certmapglue_init(const char *server_root, DomainMap *map, LdPoolCtx *pool,
                                 const char *default_domain, const char *library_name) DROVANE_NOEXCEPT;

/* The id of the one user that a verified certificate belongs to: the uid in the default domain and outside
 * all domains, else local-part@domain, as <drovane/verifypass.h> forms internal_id; the login separators are
 * read from service.loginseparator. An entry with several uids has none, and so has one whose id, looked up
 * as a login, would find another entry or several. Release it with free(). Searches start at
 * local.ugldapbasedn unless the rules give a DN. The user's status and access policy are not checked.
 *
 * NULL, with the reason logged at level Information, when there is no such user or the directory fails; and
 * always after a failed certmapglue_init(). Without any, the process stops. Any number of threads may call.
 */
DROVANE_API char *cert_to_userid(CERTCertificate *cert) DROVANE_NOEXCEPT;

/* The exit handler that certmapglue_init() registers. It releases the rules, and no certificate maps
 * afterwards. */
DROVANE_API void certmapglue_exit(void) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
