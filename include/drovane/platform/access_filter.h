/* Filters that allow or deny a client by its address.
 *
 * A filter text is a comma-separated list of rules. Each is "+" (allow) or "-" (deny) followed by "*", an
 * IPv4 or IPv6 address, or a CIDR block; white space around a rule is ignored:
 *
 *   -10.0.0.5, +10.0.0.0/8, +2001:db8::/32
 *
 * The first rule that matches decides. When none does, the address is denied if there is any "+" rule, and
 * allowed otherwise. An IPv4-mapped IPv6 address counts as IPv4, in a rule too.
 *
 * Any number of threads may ask a filter that none of them changes. */
#ifndef DROVANE_PLATFORM_ACCESS_FILTER_H
#define DROVANE_PLATFORM_ACCESS_FILTER_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

enum {
  WRAP_INVALID = -1, /* Wrap_AddFilter() */
  WRAP_ALLOWED = 0,  /* getwrapanswer() */
  WRAP_DENIED = 1
};

/* In place of a length: the text ends at its NUL. */
enum { WRAP_TERMINATED = -1 };

typedef struct Wrap Wrap;

/* A filter without rules. Release it with Wrap_Delete(), which accepts NULL. */
DROVANE_API Wrap *Wrap_New(void) DROVANE_NOEXCEPT;
DROVANE_API void Wrap_Delete(Wrap *filter) DROVANE_NOEXCEPT;

/* Appends the rules of `text` and returns 0; or returns WRAP_INVALID and appends none of them. */
DROVANE_API int Wrap_AddFilter(Wrap *filter, int length, const char *text) DROVANE_NOEXCEPT;

/* WRAP_ALLOWED or WRAP_DENIED for a numeric address without port or brackets. Any other text, and NULL, is
 * denied. */
DROVANE_API int getwrapanswer(const Wrap *filter, const char *client_address) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
