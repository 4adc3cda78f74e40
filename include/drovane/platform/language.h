/* Lists of languages. Any thread may call any of it at any time. */
#ifndef DROVANE_PLATFORM_LANGUAGE_H
#define DROVANE_PLATFORM_LANGUAGE_H

#include <drovane/api.h>
#include <stdint.h>

DROVANE_BEGIN_DECLS

#define TQL_MAX_LANGUAGES 16
#define TQL_LANGUAGE_SIZE 18

typedef char TqlLanguage[TQL_LANGUAGE_SIZE];

typedef struct TqlOptions {
  int32_t allow_8bit_headers;
} TqlOptions;

/* Returns 0, or -1 when `server_root` is not a directory. Language lists need no data from there, and the
 * options have no bearing on them. */
DROVANE_API int TQL_Initialize(const char *server_root, const TqlOptions *options) DROVANE_NOEXCEPT;

/* Stores the distinct tags of a comma-separated list, the most preferred first as in the list, and returns
 * their number. Tags end up in paths and option names, so one that holds anything but letters, digits, "-"
 * and "_", or does not fit, is dropped. Blanks around a tag are ignored; its letter case is kept. */
DROVANE_API int TQL_AcceptLangList(const char *list, TqlLanguage tags[TQL_MAX_LANGUAGES]) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
