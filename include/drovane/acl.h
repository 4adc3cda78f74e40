/* Access-control lists with the rights of RFC 2086.
 *
 * An ACL is a text of entries, each an identifier, a TAB, a rights string and a TAB. An identifier that
 * begins with "-" makes a negative entry, which takes rights away. Text after the last complete entry is no
 * entry. No call keeps any state. */
#ifndef DROVANE_ACL_H
#define DROVANE_ACL_H

#include <drovane/api.h>
#include <drovane/auth.h>

DROVANE_BEGIN_DECLS

enum {
  ACL_LOOKUP = 0x1,  /* l */
  ACL_READ = 0x2,    /* r */
  ACL_SEEN = 0x4,    /* s */
  ACL_WRITE = 0x8,   /* w */
  ACL_INSERT = 0x10, /* i */
  ACL_POST = 0x20,   /* p */
  ACL_CREATE = 0x40, /* c */
  ACL_DELETE = 0x80, /* d */
  ACL_ADMIN = 0x100, /* a */
  ACL_USER0 = 0x200, /* 0; the right of the digit n is ACL_USER0 << n */
  ACL_ALL = 0x7FFFF
};

/* Room for the longest rights string and its NUL. */
#define ACL_RIGHTS_SIZE 20

/* Characters that name no right, capital letters among them, are ignored. */
DROVANE_API int acl_strtomask(const char *rights) DROVANE_NOEXCEPT;

/* Writes the rights in the order lrswipcda0123456789 into a `buffer` of ACL_RIGHTS_SIZE bytes, and returns
 * the buffer. */
DROVANE_API char *acl_masktostr(int mask, char *buffer) DROVANE_NOEXCEPT;

/* The rights of all positive entries that name the user (see auth_memberof()), without those of the negative
 * ones. A NULL state is the anonymous user. */
DROVANE_API int acl_myrights(const auth_state *state, const char *acl) DROVANE_NOEXCEPT;

/* 1 when a positive entry for anybody but `owner` grants ACL_LOOKUP, else 0. */
DROVANE_API int acl_isshared(const char *acl, const char *owner) DROVANE_NOEXCEPT;

/* Any other mode counts as ACL_MODE_SET. */
enum { ACL_MODE_SET = 0, ACL_MODE_ADD = 1, ACL_MODE_REMOVE = 2 };

/* Returns the rights to use in place of `rights`. `identifier` is canonical and has no "-". For a negative
 * entry, `rights` and the result are the complement of the entry's: the rights that it does not take away. */
typedef int (*AclRightsProc)(void *argument, const char *identifier, int rights);

/* Changes the rights of the entry for the canonical form of `identifier`, which may begin with "-". A new
 * entry goes to the end, one left without rights is removed, and so is text after the last entry. `*acl`
 * comes from malloc() and may be freed and replaced. `adjust` may be NULL.
 *
 * Returns 0, or -1 with nothing changed for an invalid identifier. */
DROVANE_API int acl_modify(char **acl, const char *identifier, int mode, int rights, AclRightsProc adjust,
                           void *argument) DROVANE_NOEXCEPT;

/* acl_modify() that sets no rights. */
DROVANE_API int acl_remove(char **acl, const char *identifier, AclRightsProc adjust,
                           void *argument) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
