/* Shell-style wildcard matching, with a score that prefers the most specific pattern.
 *
 *   *       any run of characters, dots included
 *   ?       any one character
 *   [a-z]   one character of the class; [^...] negates it; "]" or "-" is literal when it stands first
 *   \c      the character c
 *
 * Matching is case-sensitive. A match scores 1, plus 2 for each literal character and 1 for each class
 * (2 when the class matched through its leading "]" or "-"). */
#ifndef DROVANE_WILDMAT_H
#define DROVANE_WILDMAT_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

/* The score when `pattern` matches the whole of `text`, else 0. */
DROVANE_API int wildmat(const char *text, const char *pattern) DROVANE_NOEXCEPT;

/* As wildmat(), but -1 when the text ran out before the pattern, so that no tail of it can match. */
DROVANE_API int DoMatch(const char *text, const char *pattern) DROVANE_NOEXCEPT;

/* 1 when `text` holds one of * ? [ ] \ ^, else 0. */
DROVANE_API int iswildpat(const char *text) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
