/* The ground of the certificate-mapping library: result codes, memory functions and lists.
 *
 * Its functions return 0, one of the negative codes below, or a positive LDAP result code. They take no
 * locks and log nothing. Only the memory, list and growable-text functions report that memory ran out;
 * anywhere else it ends the process. */
#ifndef DROVANE_LDAPU_H
#define DROVANE_LDAPU_H

#include <drovane/api.h>
#include <stddef.h>

DROVANE_BEGIN_DECLS

enum {
  LDAPU_SUCCESS = 0,
  LDAPU_FAILED = -1, /* not found, not a member, does not fit */

  /* For plug-ins to return. */
  LDAPU_CERT_MAP_FUNCTION_FAILED = -2,
  LDAPU_CERT_SEARCH_FUNCTION_FAILED = -3,
  LDAPU_CERT_VERIFY_FUNCTION_FAILED = -4,
  LDAPU_CERT_MAP_INITFN_FAILED = -5,

  LDAPU_ERR_OUT_OF_MEMORY = -110,

  /* For hosts that open directories of their own. */
  LDAPU_ERR_URL_INVALID_PREFIX = -112,
  LDAPU_ERR_URL_NO_BASEDN = -113,
  LDAPU_ERR_LDAP_INIT_FAILED = -120,
  LDAPU_ERR_LOCAL_INIT_FAILED = -121,
  LDAPU_ERR_SET_OPTION_FAILED = -122,
  LDAPU_ERR_NO_DEFAULT_CERTDB = -123,

  /* Block configuration files. */
  LDAPU_ERR_CANNOT_OPEN_FILE = -141,
  LDAPU_ERR_DBNAME_IS_MISSING = -142,
  LDAPU_ERR_PROP_IS_MISSING = -143,
  LDAPU_ERR_ILLEGAL_DIRECTIVE = -145,
  LDAPU_ERR_NOT_PROPVAL = -146,
  LDAPU_ERR_NO_SUCH_PROPERTY = -147,

  /* Rules and mapping. */
  LDAPU_ERR_NO_ISSUER_IN_CERT = -181,
  LDAPU_ERR_NO_ISSUER_IN_RULES = -182,
  LDAPU_ERR_CERTMAP_INFO_MISSING = -183,
  LDAPU_ERR_MALFORMED_SUBJECT_DN = -184,
  LDAPU_ERR_MAPPED_ENTRY_NOT_FOUND = -185,
  LDAPU_ERR_UNABLE_TO_LOAD_PLUGIN = -186,
  LDAPU_ERR_INITFN_NOT_IN_PLUGIN = -187,
  LDAPU_ERR_PLUGIN_NEEDS_INITFN = -188,
  LDAPU_ERR_CERT_VERIFY_FAILED = -189,
  LDAPU_ERR_CERT_VERIFY_NO_CERTS = -190,
  LDAPU_ERR_MISSING_LIBRARY_NAME = -191,
  LDAPU_ERR_MISSING_INITFN_NAME = -192,
  LDAPU_ERR_EMPTY_LDAP_RESULT = -193,
  LDAPU_ERR_MULTIPLE_MATCHES = -194,
  LDAPU_ERR_MISSING_RESULT_ENTRY = -195,
  LDAPU_ERR_MISSING_UID = -196,
  LDAPU_ERR_WRONG_ARGUMENTS = -197,
  LDAPU_ERR_RENAME_FAILED = -198,
  LDAPU_ERR_BAD_VERIFYCERT_VALUE = -199,
  LDAPU_ERR_MISSING_RECORD_NAME = -200,
  LDAPU_ERR_MISSING_PROPERTY_NAME = -201,
  LDAPU_ERR_UNKNOWN_CERT_ATTRIBUTE = -202,
  LDAPU_ERR_INVALID_ARGUMENT = -203,
  LDAPU_ERR_INVALID_SUFFIX = -204,

  /* Certificates. */
  LDAPU_ERR_EXTRACT_SUBJECT_FAILED = -300,
  LDAPU_ERR_EXTRACT_ISSUER_FAILED = -301,
  LDAPU_ERR_EXTRACT_DER_FAILED = -302,

  /* User and group look-ups. */
  LDAPU_ERR_CIRCULAR_GROUPS = -400,
  LDAPU_ERR_INVALID_STRING = -401,
  LDAPU_ERR_INVALID_STRING_INDEX = -402,
  LDAPU_ERR_MISSING_ATTRIBUTE_VALUE = -403,

  LDAPU_ERR_NOT_IMPLEMENTED = -1000,
  LDAPU_ERR_INTERNAL = -1001
};

/* A constant text for any code. */
DROVANE_API const char *ldapu_err2string(int code) DROVANE_NOEXCEPT;

/* The C library's heap, for memory that passes between the library and a plug-in. NULL when memory runs
 * out. ldapu_free() and ldapu_free_old() do the same. */
DROVANE_API void *ldapu_malloc(size_t size) DROVANE_NOEXCEPT;
DROVANE_API void *ldapu_realloc(void *block, size_t size) DROVANE_NOEXCEPT;
DROVANE_API char *ldapu_strdup(const char *text) DROVANE_NOEXCEPT;
DROVANE_API void ldapu_free(void *block) DROVANE_NOEXCEPT;
DROVANE_API void ldapu_free_old(void *block) DROVANE_NOEXCEPT;

/* strcasecmp() in which NULL counts as the empty text. */
DROVANE_API int ldapu_strcasecmp(const char *a, const char *b) DROVANE_NOEXCEPT;

/* A doubly linked list. It owns its nodes; the items belong to whoever put them in. */
typedef struct ldapu_list_node {
  void *item;
  struct ldapu_list_node *next;
  struct ldapu_list_node *prev;
} ldapu_list_node;

typedef struct ldapu_list {
  ldapu_list_node *head;
  ldapu_list_node *tail;
} ldapu_list;

/* Makes an empty list. Release it with ldapu_list_empty() and then ldapu_free(). */
DROVANE_API int ldapu_list_alloc(ldapu_list **list) DROVANE_NOEXCEPT;

/* Appends `item`. */
DROVANE_API int ldapu_list_add_info(ldapu_list *list, void *item) DROVANE_NOEXCEPT;

/* Appends all nodes of `source`, which may be NULL, to `destination` and leaves `source` empty. */
DROVANE_API void ldapu_list_move(ldapu_list *source, ldapu_list *destination) DROVANE_NOEXCEPT;

/* Releases the nodes in order, each after `release` (unless NULL) has been given its item. An answer other
 * than 0 is returned at once and leaves that item and those after it in the list. */
DROVANE_API int ldapu_list_empty(ldapu_list *list, int (*release)(void *item, void *argument),
                                 void *argument) DROVANE_NOEXCEPT;

/* A property of a mapping rule. */
typedef struct ldapu_propval {
  char *name;
  char *value; /* NULL: none */
} ldapu_propval;

/* Makes a pair of copies of the texts; NULL stays NULL. */
DROVANE_API int ldapu_propval_alloc(const char *name, const char *value,
                                    ldapu_propval **pair) DROVANE_NOEXCEPT;

/* Releases a list of pairs with its pairs. Accepts NULL. */
DROVANE_API void ldapu_propval_list_free(ldapu_list *pairs) DROVANE_NOEXCEPT;

/* A list of copies of DNs. ldapu_DNList_alloc() gives NULL when memory runs out; ldapu_DNList_free()
 * releases the DNs too, and accepts NULL. */
typedef ldapu_list ldapu_DNList;

DROVANE_API ldapu_DNList *ldapu_DNList_alloc(void) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_DNList_add(ldapu_DNList *list, const char *dn) DROVANE_NOEXCEPT;
DROVANE_API void ldapu_DNList_free(ldapu_DNList *list) DROVANE_NOEXCEPT;

/* A text that grows as pieces are appended. */
typedef struct ldapu_str {
  char *data;    /* always terminated */
  size_t size;   /* of `data` */
  size_t length; /* of the text */
} ldapu_str;

/* An empty text in `size` bytes, 1024 for a negative size; NULL when memory runs out. */
DROVANE_API ldapu_str *ldapu_str_alloc(int size) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_str_append(ldapu_str *text, const char *piece) DROVANE_NOEXCEPT;
/* Accepts NULL. */
DROVANE_API void ldapu_str_free(ldapu_str *text) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
