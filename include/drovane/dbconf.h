/* Block configuration files, whose format docs/file-formats.md describes. Results are those of
 * <drovane/ldapu.h>. The functions keep no state, so any thread may call them. */
#ifndef DROVANE_DBCONF_H
#define DROVANE_DBCONF_H

#include <drovane/api.h>
#include <drovane/ldapu.h>
#include <stdio.h>

DROVANE_BEGIN_DECLS

typedef struct dbconf_propval {
  char *name;
  char *value; /* NULL: none */
  struct dbconf_propval *next;
} dbconf_propval;

/* One block, with its properties in file order. */
typedef struct dbconf_dbinfo {
  char *name;
  char *url; /* the rest of the directive line, or NULL */
  dbconf_propval *first_property;
  dbconf_propval *last_property;
  struct dbconf_dbinfo *next;
} dbconf_dbinfo;

/* The blocks of a file, in file order. */
typedef struct dbconf_confinfo {
  dbconf_dbinfo *first;
  dbconf_dbinfo *last;
} dbconf_confinfo;

/* Reads a file whose directive word is "directory", or the `length` characters of `directive`. Release
 * `*file` with dbconf_free_confinfo(). It is NULL after LDAPU_ERR_CANNOT_OPEN_FILE (also when reading fails),
 * LDAPU_ERR_ILLEGAL_DIRECTIVE and LDAPU_ERR_PROP_IS_MISSING. */
DROVANE_API int dbconf_read_config_file(const char *path, dbconf_confinfo **file) DROVANE_NOEXCEPT;
DROVANE_API int dbconf_read_config_file_sub(const char *path, const char *directive, int length,
                                            dbconf_confinfo **file) DROVANE_NOEXCEPT;

/* The same for the first block named exactly "default"; what follows it is not looked at.
 * LDAPU_ERR_DBNAME_IS_MISSING when there is none. Release `*block` with dbconf_free_dbinfo(). */
DROVANE_API int dbconf_read_default_dbinfo(const char *path, dbconf_dbinfo **block) DROVANE_NOEXCEPT;
DROVANE_API int dbconf_read_default_dbinfo_sub(const char *path, const char *directive, int length,
                                               dbconf_dbinfo **block) DROVANE_NOEXCEPT;

/* The names of a "directory" file's blocks, in file order and NULL-terminated. Release them with
 * dbconf_free_dbnames(). A failure gives NULL and a count of 0. */
DROVANE_API int dbconf_get_dbnames(const char *path, char ***names, int *count) DROVANE_NOEXCEPT;
DROVANE_API void dbconf_free_dbnames(char **names) DROVANE_NOEXCEPT;

/* A copy of the value of the block's first property of that name, in any letter case, or NULL when it has
 * none; release it with free(). LDAPU_ERR_NO_SUCH_PROPERTY, and NULL, without the property or the block. */
DROVANE_API int ldapu_dbinfo_attrval(const dbconf_dbinfo *block, const char *name,
                                     char **value) DROVANE_NOEXCEPT;

/* Write one line and return 0; the stream's error flag tells whether it arrived. With `encode`, a value that
 * is not empty is written in Base64. */
DROVANE_API int dbconf_output_db_directive(FILE *stream, const char *name, const char *url) DROVANE_NOEXCEPT;
DROVANE_API int dbconf_output_propval(FILE *stream, const char *block_name, const char *name,
                                      const char *value, int encode) DROVANE_NOEXCEPT;

/* To and from Base64. Decoding stops at the first character outside the alphabet. Release the result with
 * free(). */
DROVANE_API char *dbconf_encodeval(const char *text) DROVANE_NOEXCEPT;
DROVANE_API char *dbconf_decodeval(const char *text) DROVANE_NOEXCEPT;

/* Each releases one record with what it holds, but not its successors, and accepts NULL. */
DROVANE_API void dbconf_free_propval(dbconf_propval *property) DROVANE_NOEXCEPT;
DROVANE_API void dbconf_free_dbinfo(dbconf_dbinfo *block) DROVANE_NOEXCEPT;
DROVANE_API void dbconf_free_confinfo(dbconf_confinfo *file) DROVANE_NOEXCEPT;

/* Descriptions on the standard error, decoded values included. Each accepts NULL. */
DROVANE_API void dbconf_print_propval(const dbconf_propval *property) DROVANE_NOEXCEPT;
DROVANE_API void dbconf_print_dbinfo(const dbconf_dbinfo *block) DROVANE_NOEXCEPT;
DROVANE_API void dbconf_print_confinfo(const dbconf_confinfo *file) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
