/* A bounded pool of bound connections to one directory, and the operations that run on it.
 *
 * Any number of threads may use a pool at once; each operation has a connection to itself. Unless it says
 * otherwise, a function returns one of the codes of <drovane/ldap_codes.h>. Besides the directory's answer
 * that can be:
 *
 *   LDAP_BUSY                 every connection is in use and the pool is full; the call does not wait
 *   DROVANE_LDAP_SERVER_DOWN  only after the request was repeated, on the pool's other connections and on a
 *                             fresh one; so an update may reach the directory twice
 *   DROVANE_LDAP_TIMEOUT      the request is not repeated; when the pool's own server had it, the connection
 *                             is closed
 *   the code with which opening a connection failed, such as LDAP_INVALID_CREDENTIALS
 *
 * A pool that follows referrals answers LDAP_REFERRAL when none of a referral's servers can be reached and
 * bound to, or when the one that took the request fails before it answers; DROVANE_LDAP_CLIENT_LOOP when it
 * leads back to where the request has been; and DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED beyond `refhops`. Of
 * these only the last fails a search that merely meets a reference on its way: one that cannot be reached, or
 * whose server fails, stays in the result, and none is searched twice. Another server's failure never closes
 * the pool's connections, and the request is not sent again for it. A search's time-out bounds the whole
 * request, connects and binds to other servers included, and when it runs out a part that another server has
 * stays in the result as its reference. Connecting to another server takes at most 10 seconds, or
 * local.ldapconnecttimeout when that is less. Other servers may send a search no more entries and references
 * than its size limit, and it then gives LDAP_SIZELIMIT_EXCEEDED.
 *
 * A result code that a server sends below 0, or among the client library's 81 to 97, is LDAP_PROTOCOL_ERROR.
 *
 * Results are OpenLDAP's. Release messages with ldap_msgfree(), DNs and attribute names with ldap_memfree(),
 * and value lists with ldap_value_free() or ldap_value_free_len(). No call raises SIGPIPE. */
#ifndef DROVANE_LDAP_POOL_H
#define DROVANE_LDAP_POOL_H

#include <drovane/api.h>
#include <drovane/ldap_codes.h>
#include <stddef.h>
#include <sys/time.h>

DROVANE_BEGIN_DECLS

typedef struct LdPoolFns LdPoolFns;

/* The pool's own data follows these members, which are read-only. */
typedef struct LdPoolCtx {
  const LdPoolFns *fns; /* &poolobj */
  const char *basedn;   /* a copy of what the creator gave; no operation uses it */
} LdPoolCtx;

/* A request in flight, which holds a connection. One thread uses it at a time. */
typedef struct LdPoolOp LdPoolOp;

/* ---- Life of a pool ---- */

enum { LDPOOL_DEFAULT = -1 };

/* Stores a new pool in `*pPool`, or NULL on failure. The strings are copied.
 *
 *   binddn       NULL binds anonymously; a bind that takes over 10 seconds gives DROVANE_LDAP_TIMEOUT
 *   host         blank-separated names, each with an optional ":port", tried in order
 *   ssl          must be NULL: any other value makes every connection fail with DROVANE_LDAP_CONNECT_ERROR
 *   port         0 is 389
 *   nInitConn    0 or more, and without effect: connections are opened as they are needed
 *   nMaxConn     1 or more
 *   sizelimit    entries per search, or 0 or less for no limit
 *   timelimit    seconds per search, LDPOOL_DEFAULT for local.ldapsearchtimeout, or any other value of 0 or
 *                less for no limit
 *   refhops      how many referrals in a row are followed, LDPOOL_DEFAULT for 5, or 0 to leave them to the
 *                caller; on the caller's requests the server that a referral names is given `binddn` and
 *                `bindpw`, while the library's own requests ask any server but the pool's anonymously
 *   deref        an LDAP_DEREF_* value
 *   version      an LDAP_VERSION* value
 *   connect_now  opens the first connection, and fails with its code */
DROVANE_API int LdPoolCtx_New(const char *binddn, const char *bindpw, const char *host, const char *basedn,
                              const char *ssl, int port, int nInitConn, int nMaxConn, int sizelimit,
                              int timelimit, int refhops, int deref, int version, int connect_now,
                              LdPoolCtx **pPool) DROVANE_NOEXCEPT;

/* Stores how many operations hold a connection. Returns 0. */
DROVANE_API int LdPoolCtx_GetTotalOp(LdPoolCtx *pool, int *pCount) DROVANE_NOEXCEPT;

/* Closes the connections and releases the pool, which no thread or LdPoolOp may still use. Returns 0. */
DROVANE_API int LdPoolCtx_Delete(LdPoolCtx *pool) DROVANE_NOEXCEPT;

/* ---- Synchronous operations ---- */

/* `*result` is a message for 0 and for LDAP_SIZELIMIT_EXCEEDED, else NULL. `attrs` is NULL-terminated, or
 * NULL for all. LdPool_Search_S() waits as long as the pool's time limit; a NULL `timeout` waits without end,
 * and a zero one looks once at what has arrived and then gives DROVANE_LDAP_TIMEOUT. The time-out covers the
 * wait for a connection of the pool, its connect and bind, and the answers of every server. The server is
 * given the time-out rounded up to whole seconds, at least one. */
DROVANE_API int LdPool_Search_S(LdPoolCtx *pool, const char *base, int scope, const char *filter,
                                const char *const *attrs, int attrsonly,
                                LDAPMessage **result) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Search_ST(LdPoolCtx *pool, const char *base, int scope, const char *filter,
                                 const char *const *attrs, int attrsonly, const struct timeval *timeout,
                                 LDAPMessage **result) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Search_Ext_S(LdPoolCtx *pool, const char *base, int scope, const char *filter,
                                    const char *const *attrs, int attrsonly, LDAPControl **serverctrls,
                                    LDAPControl **clientctrls, const struct timeval *timeout, int sizelimit,
                                    LDAPMessage **result) DROVANE_NOEXCEPT;

/* Runs the search that an ldap:// URL describes. `*result` may be a message after a failure too. A URL that
 * names a server other than the pool's is searched there, anonymously. Text that is no LDAP URL gives
 * DROVANE_LDAP_PARAM_ERROR; another scheme or a critical extension, DROVANE_LDAP_NOT_SUPPORTED. */
DROVANE_API int LdPool_URL_Search_S(LdPoolCtx *pool, const char *url, int attrsonly,
                                    LDAPMessage **result) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_URL_Search_ST(LdPoolCtx *pool, const char *url, int attrsonly,
                                     const struct timeval *timeout, LDAPMessage **result) DROVANE_NOEXCEPT;

/* These wait as long as the directory takes. */
DROVANE_API int LdPool_Add_S(LdPoolCtx *pool, const char *dn, LDAPMod **attrs) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Modify_S(LdPoolCtx *pool, const char *dn, LDAPMod **mods) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_ModRDN2_S(LdPoolCtx *pool, const char *dn, const char *newrdn,
                                 int deleteoldrdn) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Delete_S(LdPoolCtx *pool, const char *dn) DROVANE_NOEXCEPT;

/* A comparison that was carried out gives LDAP_COMPARE_TRUE or LDAP_COMPARE_FALSE. */
DROVANE_API int LdPool_Compare_S(LdPoolCtx *pool, const char *dn, const char *attr,
                                 const char *value) DROVANE_NOEXCEPT;

/* ---- The values of one entry in one call ---- */

/* Searches as LdPool_Search_S() does and reads the first entry. `(*vals)[i]` lists the values of
 * `attributes[i]`, and is an empty list when the entry has none; with `exact`, the directory must spell the
 * name in the same letter case. `*count` is the number of entries found, and `*dn` the first one's DN; either
 * pointer may be NULL. Without an entry, and on failure, `*vals` is NULL and `*count` 0.
 *
 * Release `*vals` with LdPool_AttrVals_Free() and, whatever the result, `*dn` with ldap_memfree(). */
DROVANE_API int LdPool_GetAttrVals_S(LdPoolCtx *pool, const char *base, int scope, const char *filter,
                                     const char *const *attributes, int exact, int *count, char ****vals,
                                     char **dn) DROVANE_NOEXCEPT;

/* The same when `names` is NULL. Otherwise `(*vals)[i]` lists the values of `(*names)[i]`, for every
 * attribute that the directory returned, those with tags such as "cn;lang-de" included. Release each name
 * with ldap_memfree() and the NULL-terminated array with free(). */
DROVANE_API int LdPool_GetAttrVals_WithTags_S(LdPoolCtx *pool, const char *base, int scope,
                                              const char *filter, const char *const *attributes, int exact,
                                              int *count, char ****vals, char ***names,
                                              char **dn) DROVANE_NOEXCEPT;

/* Accepts NULL. Returns 0. */
DROVANE_API int LdPool_AttrVals_Free(char ***vals) DROVANE_NOEXCEPT;

/* ---- Asynchronous operations ---- */

/* Each sends the request of its synchronous namesake and stores the operation in `*pOp`, or NULL on failure.
 * End it with LdPool_DeleteOp(). A request that was sent is not repeated when its connection then fails. The
 * `timeout` of LdPool_Search_Ext() goes to the server alone, as there; LdPool_Result() waits. */
DROVANE_API int LdPool_Search(LdPoolCtx *pool, const char *base, int scope, const char *filter,
                              const char *const *attrs, int attrsonly, LdPoolOp **pOp) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Search_Ext(LdPoolCtx *pool, const char *base, int scope, const char *filter,
                                  const char *const *attrs, int attrsonly, LDAPControl **serverctrls,
                                  LDAPControl **clientctrls, const struct timeval *timeout, int sizelimit,
                                  LdPoolOp **pOp) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_URL_Search(LdPoolCtx *pool, const char *url, int attrsonly,
                                  LdPoolOp **pOp) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Add(LdPoolCtx *pool, const char *dn, LDAPMod **attrs, LdPoolOp **pOp) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Modify(LdPoolCtx *pool, const char *dn, LDAPMod **mods,
                              LdPoolOp **pOp) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Delete(LdPoolCtx *pool, const char *dn, LdPoolOp **pOp) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Compare(LdPoolCtx *pool, const char *dn, const char *attr, const char *value,
                               LdPoolOp **pOp) DROVANE_NOEXCEPT;

/* Waits for the next message or, with `all`, for the whole answer. Returns the LDAP_RES_* type of `*result`,
 * 0 when `timeout` ran out, or -1 with the failure in `*pErr`. After an entry or a search reference `*pErr`
 * is 0 and more is to come. After the last message `*pErr` is the operation's code, and calling again stops
 * the process. Connecting and binding to a referral's server may take longer than `timeout`, up to 10
 * seconds each, but for one server per call: the other servers that a referral names wait for the next. */
DROVANE_API int LdPool_Result(LdPoolOp *op, int all, const struct timeval *timeout, LDAPMessage **result,
                              int *pErr) DROVANE_NOEXCEPT;

/* As ldap_parse_result(). */
DROVANE_API int LdPool_Parse_Result(LdPoolOp *op, LDAPMessage *result, int *code, char **matcheddn,
                                    char **errmsg, char ***referrals, LDAPControl ***serverctrls,
                                    int freeit) DROVANE_NOEXCEPT;

/* Abandons the request unless it is complete, and gives the connection back. Accepts NULL. Returns 0. */
DROVANE_API int LdPool_DeleteOp(LdPoolOp *op) DROVANE_NOEXCEPT;

/* ---- Reading results ---- */

/* These need no pool and no lock. The end of a list and an absent attribute give NULL with the result 0; a
 * NULL entry or attribute name where one is to be read gives DROVANE_LDAP_PARAM_ERROR. */
DROVANE_API int LdPool_First_Entry(LDAPMessage *result, LDAPMessage **pEntry) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Next_Entry(LDAPMessage *entry, LDAPMessage **pNextEntry) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Count_Entries(LDAPMessage *result, int *pCount) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Get_DN(LDAPMessage *entry, char **pDN) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Get_Values(LDAPMessage *entry, const char *attr, char ***pValues) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Get_Values_Len(LDAPMessage *entry, const char *attr,
                                      struct berval ***pBerVals) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Count_Attributes(LDAPMessage *entry, int *pCount) DROVANE_NOEXCEPT;

/* Release `*pBer` with ber_free(*pBer, 0) when the walk is over. */
DROVANE_API int LdPool_First_Attribute(LDAPMessage *entry, BerElement **pBer, char **pAttr) DROVANE_NOEXCEPT;
DROVANE_API int LdPool_Next_Attribute(LDAPMessage *entry, BerElement *ber, char **pAttr) DROVANE_NOEXCEPT;

/* ---- Sorting ---- */

/* Reorders the entries of `*chain`, whose head changes, by the values of each of the NULL-terminated `attrs`
 * in turn, or by the components of their DNs when it is NULL. An entry without values comes first. `cmp` is
 * like strcmp(). */
DROVANE_API int LdPool_MultiSort_Entries(LDAPMessage **chain, const char *const *attrs,
                                         int (*cmp)(const char *, const char *)) DROVANE_NOEXCEPT;

/* `cmp` gets pointers to two elements, as ldap_sort_strcasecmp() expects. */
DROVANE_API int LdPool_Sort_Values(char **values, int (*cmp)(const void *, const void *)) DROVANE_NOEXCEPT;

/* Makes the control that asks the directory to sort. Release it with ldap_control_free(). */
DROVANE_API int LdPool_Create_Sort_Control(LdPoolCtx *pool, LDAPSortKey **keys, char critical,
                                           LDAPControl **control) DROVANE_NOEXCEPT;

/* Reads the directory's answer to that control from the controls of a result: its code and, unless
 * `attribute` is NULL, the attribute that it blames. DROVANE_LDAP_CONTROL_NOT_FOUND when there is none. */
DROVANE_API int LdPool_Parse_Sort_Control(LdPoolOp *op, LDAPControl **controls, int *sort_result,
                                          char **attribute) DROVANE_NOEXCEPT;

/* ---- Filters ---- */

enum { LDPOOL_FILTER_TOO_LONG = 1 };

/* Writes `format` into `buffer`, with "%" for "%%" and the next argument, escaped as a filter value, for
 * "%s". Any other conversion stops the process. Returns 0, or LDPOOL_FILTER_TOO_LONG unless the filter fits
 * and three bytes are free after each argument. */
DROVANE_API int LdPool_BuildFilter(char *buffer, size_t size, const char *format, ...) DROVANE_NOEXCEPT;

/* ---- The same operations as a table, for code that is handed a pool but does not link the library ---- */

struct LdPoolFns {
  __typeof__(LdPool_Search_Ext_S) *search_ext_s;
  __typeof__(LdPool_Search_ST) *search_st;
  __typeof__(LdPool_URL_Search_ST) *url_search_st;
  __typeof__(LdPool_Add_S) *add_s;
  __typeof__(LdPool_Modify_S) *modify_s;
  __typeof__(LdPool_ModRDN2_S) *modrdn2_s;
  __typeof__(LdPool_Delete_S) *delete_s;
  __typeof__(LdPool_Compare_S) *compare_s;
  __typeof__(LdPool_GetAttrVals_S) *get_attr_vals_s;
  __typeof__(LdPool_GetAttrVals_WithTags_S) *get_attr_vals_with_tags_s;
  __typeof__(LdPool_Search_Ext) *search_ext;
  __typeof__(LdPool_Search) *search;
  __typeof__(LdPool_URL_Search) *url_search;
  __typeof__(LdPool_Add) *add;
  __typeof__(LdPool_Modify) *modify;
  __typeof__(LdPool_Delete) *delete_entry;
  __typeof__(LdPool_Compare) *compare;
  __typeof__(LdPool_Result) *result;
  __typeof__(LdPool_Parse_Result) *parse_result;
  __typeof__(LdPool_Get_DN) *get_dn;
  __typeof__(LdPool_First_Entry) *first_entry;
  __typeof__(LdPool_Next_Entry) *next_entry;
  __typeof__(LdPool_Count_Entries) *count_entries;
  __typeof__(LdPool_First_Attribute) *first_attribute;
  __typeof__(LdPool_Next_Attribute) *next_attribute;
  __typeof__(LdPool_Count_Attributes) *count_attributes;
  __typeof__(LdPool_Get_Values) *get_values;
  __typeof__(LdPool_Get_Values_Len) *get_values_len;
  __typeof__(LdPool_Sort_Values) *sort_values;
  __typeof__(LdPool_MultiSort_Entries) *multisort_entries;

  /* OpenLDAP's functions of these names; err2string() knows the codes of <drovane/ldap_codes.h>. */
  int (*count_values)(char **values);
  int (*count_values_len)(struct berval **values);
  int (*is_ldap_url)(const char *url);
  int (*url_parse)(const char *url, LDAPURLDesc **parsed);
  void (*value_free)(char **values);
  void (*value_free_len)(struct berval **values);
  int (*msgfree)(LDAPMessage *message);
  void (*memfree)(void *memory);
  void (*ber_free)(BerElement *ber, int freebuf);
  char **(*explode_dn)(const char *dn, int notypes);
  void (*free_urldesc)(LDAPURLDesc *parsed);
  void (*mods_free)(LDAPMod **mods, int freemods);
  int (*sort_strcasecmp)(const void *a, const void *b);
  void (*controls_free)(LDAPControl **controls);
  const char *(*err2string)(int code);
};

extern DROVANE_API const LdPoolFns poolobj;

DROVANE_END_DECLS

#endif
