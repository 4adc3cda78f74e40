/* Small string helpers for the daemons. A blank is a space or a tab. */
#ifndef DROVANE_STRINGS_H
#define DROVANE_STRINGS_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

/* The first character that is not a blank; NULL when the string ends first. */
DROVANE_API char *str_skipspaces(const char *text) DROVANE_NOEXCEPT;

/* The first blank; NULL when the string ends first. */
DROVANE_API char *str_skipnonspaces(const char *text) DROVANE_NOEXCEPT;

/* Takes the blanks and then one double quote off each end, in place, and returns a pointer into `text`.
 * Blanks inside the quotes stay. */
DROVANE_API char *str_trim(char *text) DROVANE_NOEXCEPT;

/* Raises the ASCII letters in place and returns `text`. */
DROVANE_API char *str_toupper(char *text) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
