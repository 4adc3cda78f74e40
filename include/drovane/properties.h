/* Localised strings from properties files, whose format docs/file-formats.md describes.
 *
 * A package is a default file, BASE.properties, and any number of files BASE_LANGUAGE.properties beside it.
 * Most daemons need only the three core_res_*() calls; the rest are the layers under them.
 *
 * Nothing here takes a lock, and a look-up may load a file: callers serialise all use of one package. */
#ifndef DROVANE_PROPERTIES_H
#define DROVANE_PROPERTIES_H

#include <drovane/api.h>
#include <stddef.h>
#include <stdint.h>

DROVANE_BEGIN_DECLS

/* One key's value in one language. The head of a list is all NULL until the first value fills it. */
typedef struct ValueNode {
  char *language;
  char *value;
  struct ValueNode *next;
} ValueNode;

/* A search tree in the order of strcmp(). An all-NULL root is the empty tree. */
typedef struct TreeNode {
  ValueNode *values;
  char *key;
  char *default_value; /* NULL when only language files define the key */
  struct TreeNode *left;
  struct TreeNode *right;
} TreeNode;

typedef struct ResHash {
  char *name;
  TreeNode *root;
} ResHash;

/* The status of a language's file. */
enum { PROPERTIES_NOT_TRIED = 0, PROPERTIES_LOADED = 1, PROPERTIES_UNAVAILABLE = 2 };

typedef struct LangStatus {
  char *language; /* NULL in the head, which stands for the default file */
  int status;
  struct LangStatus *next;
} LangStatus;

typedef struct PropertiesSet {
  void *reserved;
  char *directory;
  char *base_name;
  LangStatus *languages;
  ResHash *hash;
} PropertiesSet;

typedef struct CoreResource {
  char *directory;
  char *reserved;
  PropertiesSet *set;
} CoreResource;

/* ---- Packages ---- */

/* Opens the package and reads its default file: that of "a.b.c" is `path`/a/b/c.properties. NULL when there
 * is no such file or `path` is empty. Release it with core_res_destroy_resource(). */
DROVANE_API CoreResource *core_res_init_resource(const char *path, const char *package) DROVANE_NOEXCEPT;

/* Returns the key's value in `language`, else in the default file, else NULL; NULL also for a NULL resource
 * or key. The text belongs to the package and lasts as long as it does.
 *
 * A language's file is tried once, at its first use. Languages are compared exactly, so "de-AT" does not fall
 * back to "de"; NULL, "" and one that holds a slash give the default value. */
DROVANE_API const char *core_res_getstring(CoreResource *resource, const char *key,
                                           const char *language) DROVANE_NOEXCEPT;

/* Accepts NULL. */
DROVANE_API void core_res_destroy_resource(CoreResource *resource) DROVANE_NOEXCEPT;

/* ---- Sets of files. A NULL or empty language stands for the default file. ---- */

/* A set with its default file loaded; NULL when that does not exist. Release it with PropertiesDestroy(). */
DROVANE_API PropertiesSet *PropertiesInit(const char *directory, const char *base_name) DROVANE_NOEXCEPT;

/* The path of a language's file: the directory, a slash (for a language only when the directory does not end
 * in one), the base name, "_" and the language unless it is NULL or empty, and ".properties". Release it with
 * free(). */
DROVANE_API char *GetProertiesFilename(const char *directory, const char *base_name,
                                       const char *language) DROVANE_NOEXCEPT;

enum { PROPERTIES_ERR_UNAVAILABLE = 1 };

/* A set remembers this many languages as unavailable. Any further one is tried again at each use. */
enum { PROPERTIES_MAX_UNAVAILABLE = 1000 };

/* Both load the language's file unless it has been tried, and return 0 when it is loaded, now or before; else
 * PROPERTIES_ERR_UNAVAILABLE. */
DROVANE_API int PropertiesLoadFileToHash(PropertiesSet *set, const char *language) DROVANE_NOEXCEPT;
DROVANE_API int PropertiesOpenFile(PropertiesSet *set, const char *language) DROVANE_NOEXCEPT;

DROVANE_API int PropertiesLanguageStatus(const PropertiesSet *set, const char *language) DROVANE_NOEXCEPT;
DROVANE_API void PropertiesSetLangStatus(LangStatus *head, const char *language, int status) DROVANE_NOEXCEPT;

/* As core_res_getstring(). */
DROVANE_API const char *PropertiesGetString(PropertiesSet *set, const char *key,
                                            const char *language) DROVANE_NOEXCEPT;

/* Releases the set with all that it holds. Accepts NULL. */
DROVANE_API void PropertiesDestroy(PropertiesSet *set) DROVANE_NOEXCEPT;

/* ---- Values by key and language ----
 *
 * Adding stores copies and replaces an earlier value. A NULL language sets the default value, and an empty
 * one stores nothing. Searching a hash or a tree falls back to the default value. */

/* Release it with ResHashDestroy(), which accepts NULL. */
DROVANE_API ResHash *ResHashCreate(const char *name) DROVANE_NOEXCEPT;
DROVANE_API void ResHashAdd(ResHash *hash, const char *key, const char *value,
                            const char *language) DROVANE_NOEXCEPT;
DROVANE_API const char *ResHashSearch(const ResHash *hash, const char *key,
                                      const char *language) DROVANE_NOEXCEPT;
DROVANE_API void ResHashDestroy(ResHash *hash) DROVANE_NOEXCEPT;

DROVANE_API void TreeAddItem(TreeNode *root, const char *key, const char *value,
                             const char *language) DROVANE_NOEXCEPT;
DROVANE_API const char *TreeSearchItem(const TreeNode *root, const char *key,
                                       const char *language) DROVANE_NOEXCEPT;
/* Leaves `root`, which stays the caller's, as an empty tree. */
DROVANE_API void TreeDestroy(TreeNode *root) DROVANE_NOEXCEPT;

/* A list has no default value: a NULL language adds and finds nothing. */
DROVANE_API void ValueAddLanguageItem(ValueNode *head, const char *value,
                                      const char *language) DROVANE_NOEXCEPT;
DROVANE_API const char *ValueSearchItem(const ValueNode *head, const char *language) DROVANE_NOEXCEPT;
/* Leaves `head`, which stays the caller's, as an empty list. */
DROVANE_API void ValueDestroy(ValueNode *head) DROVANE_NOEXCEPT;

/* ---- Escapes ---- */

/* Returns `text` with its escapes decoded, or NULL when it is NULL or holds no backslash. Release it with
 * free(). */
DROVANE_API char *decode_ascii(const char *text) DROVANE_NOEXCEPT;

#define UNICODE_UTF8_SIZE 4

/* Writes the UTF-8 bytes and a NUL into `out`, of UNICODE_UTF8_SIZE bytes, and returns 1, 2 or 3. */
DROVANE_API int unicode_to_UTF8(uint16_t code_point, char *out) DROVANE_NOEXCEPT;

/* ---- Reading lines ---- */

typedef struct TextFile TextFile;

enum {
  TEXT_FILE_READ = 0,
  TEXT_FILE_WRITE = 1 /* creates or empties the file */
};

#define TEXT_FILE_LINE_SIZE 2025

/* NULL when the file cannot be opened. Release it with CloseTextFile(), which accepts NULL. */
DROVANE_API TextFile *OpenTextFile(const char *path, int mode) DROVANE_NOEXCEPT;
DROVANE_API void CloseTextFile(TextFile *file) DROVANE_NOEXCEPT;

/* Reads ahead as far as the reader has room, and returns the number of bytes read; 0 at the end. */
DROVANE_API int FillTextBuffer(TextFile *file) DROVANE_NOEXCEPT;

/* Copies the next line without its line feed into `line`, of TEXT_FILE_LINE_SIZE bytes, and returns its
 * length; -1 at the end. A line that does not fit comes in pieces. */
DROVANE_API int ReadTextLine(TextFile *file, char *line) DROVANE_NOEXCEPT;

/* The first `character` among the first `count` bytes of `text`, which ends at its terminator whatever
 * `count` says; NULL when there is none or `text` is NULL or empty. The terminator itself is never found. */
DROVANE_API char *strnchr(const char *text, int character, size_t count) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
