/* Authentication identities: who a user is when access-control questions are asked.
 *
 * No call takes a lock. Any number of threads may read a state that none of them changes. */
#ifndef DROVANE_AUTH_H
#define DROVANE_AUTH_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

/* Room for a canonical identifier and its NUL. */
#define AUTH_CANON_SZ 128

struct DomainMap;

/* One authenticated user. The library leaves the two arrays empty; a daemon may fill them with memory from
 * malloc(), which auth_freestate() releases. A NULL state stands for the user "anonymous". */
typedef struct auth_state {
  int admin;                  /* 1 for a site or service administrator */
  char userid[AUTH_CANON_SZ]; /* the canonical identifier */
  struct DomainMap *dmap;     /* not owned */
  char **groups;
  int ngroups;
  char **admindomains; /* the domains that the user administers */
  int nadmindomains;
} auth_state;

/* An administrator with an empty identifier, for callers that want every administrator test to pass. */
extern DROVANE_API auth_state *const auth_dontCheckAcl;

/* Writes the canonical form of `identifier` into a `buffer` of AUTH_CANON_SZ bytes and returns the buffer.
 * "anonymous" and "anyone" are lowered and "anybody" becomes "anyone"; any other identifier stays as it is.
 *
 * NULL for an invalid identifier: one that does not fit, begins with "-" or with "group:" in any case, or
 * holds anything but printable ASCII without % & * / : ? and the backslash. */
DROVANE_API char *auth_canonifyid(const char *identifier, char *buffer) DROVANE_NOEXCEPT;

/* A state for the canonical form of `identifier`; NULL when that is invalid or memory is short. `dmap` may be
 * NULL. Release the state with auth_freestate(), which accepts NULL. */
DROVANE_API auth_state *auth_newstate(const char *identifier, struct DomainMap *dmap) DROVANE_NOEXCEPT;
DROVANE_API void auth_freestate(auth_state *state) DROVANE_NOEXCEPT;

/* Results of auth_memberof(). */
enum {
  AUTH_MATCH_NONE = 0,
  AUTH_MATCH_ANYONE = 1, /* "anyone", or "anyone@" and the user's domain */
  AUTH_MATCH_GROUP = 2,  /* "group:" and one of the user's groups; never for an anonymous user */
  AUTH_MATCH_SELF = 3
};

/* How the ACL identifier names the user. Letter case counts. */
DROVANE_API int auth_memberof(const auth_state *state, const char *identifier) DROVANE_NOEXCEPT;

/* Results of auth_adminFor(). */
enum { AUTH_ADMIN_NONE = 0, AUTH_ADMIN_DOMAIN = 1, AUTH_ADMIN_SITE = 2 };

/* What kind of administrator the user is for `userid`, which may be NULL. An id without "@" lies in the
 * domain service.defaultdomain. */
DROVANE_API int auth_adminFor(const auth_state *state, const char *userid) DROVANE_NOEXCEPT;

DROVANE_API void auth_makeSiteAdmin(auth_state *state) DROVANE_NOEXCEPT;
DROVANE_API int auth_isSiteorQRMAdmin(const auth_state *state) DROVANE_NOEXCEPT;

/* 0 when `protocol` is one of the space-separated words of `list`, in the same case; otherwise, also for a
 * NULL list, 1. */
DROVANE_API int auth_checkprotocol(const char *protocol, const char *list) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
