/* Services over the server configuration of <drovane/server_config.h>. Any thread may call them, though not
 * during configmsg_init() or configmsg_free(). */
#ifndef DROVANE_SERVER_SERVICES_H
#define DROVANE_SERVER_SERVICES_H

#include <drovane/api.h>
#include <drovane/instance.h>
#include <drovane/kv.h>
#include <drovane/log.h>
#include <drovane/platform/language.h>

DROVANE_BEGIN_DECLS

/* ---- Reading ---- */

/* A copy of the option "<name>;lang-<tag>" for the first tag that has one, of the list `preferred` (may be
 * NULL), gen.sitelanguage and "en"; else what config_get_stringcopy() gives for `name`. Release it with
 * free(). `language`, unless NULL, is a buffer of TQL_LANGUAGE_SIZE bytes that receives the tag, or "en". */
DROVANE_API char *configmsg_getstringcopywlang(const char *name, const char *fallback, const char *preferred,
                                               char *language) DROVANE_NOEXCEPT;

/* As config_checkservice(). */
DROVANE_API int configmsg_checkservice(const char *service) DROVANE_NOEXCEPT;

/* As config_scanpartition(), but does nothing unless the server configuration is loaded. */
DROVANE_API void configmsg_scanpartition(ConfigPartitionProc proc) DROVANE_NOEXCEPT;

/* ---- The log ---- */

/* As config_getlogconfig(), but "servicename" and "processname" come last, and a service without options
 * gives NULL without a message. */
DROVANE_API LogOption *configmsg_getlogconfig(const char *service, const char *process_name) DROVANE_NOEXCEPT;

/* As config_initlog(). */
DROVANE_API int configmsg_initlog(const char *service, const char *process_name) DROVANE_NOEXCEPT;

/* ---- Persisting ---- */

/* 1 for an option that belongs in the file: one that begins with "local." or "sasl.". Otherwise 0. */
DROVANE_API int configmsg_islocaloption(const char *name) DROVANE_NOEXCEPT;

/* Results besides those of the drivers in <drovane/config_write.h>. */
enum {
  CONFIGMSG_SETKEY_ERR_NO_FILE = 1,      /* nothing is loaded; the same number as CONFIG_WRITE_ERR_LOAD */
  CONFIGMSG_SETKEY_ERR_NO_DIRECTORY = 2, /* local.ldaphost or local.ldapsiedn is missing */
  CONFIGMSG_SETKEY_ERR_OPEN = 3          /* the property set cannot be opened for writing */
};

/* Writes the options to the configuration file, or else to the server's entry in the directory. They take
 * effect at the next refresh or start-up. An entry without values changes nothing. Returns 0, or logs and
 * returns a code. */
DROVANE_API int configmsg_setkeys(const KvList *list, int to_file) DROVANE_NOEXCEPT;

/* The same for one option; a local option goes to the file whatever `to_file` says. */
DROVANE_API int configmsg_setkey(const char *name, const char *value, int to_file) DROVANE_NOEXCEPT;

/* ---- Files ----
 *
 * These pid files are always in the instance's config directory. The server's user and group are those that
 * the configuration file named at start-up. As with config_readpidfile(), a link is neither read nor written
 * and only ids from 1 to 4194304 are read. */

/* Writes a line with the caller's process id and then, unless NULL, `extra_line`, and gives the file to the
 * server's user and group. Returns 0 or the error number. */
DROVANE_API int configmsg_writepidfile(const char *name, const char *extra_line) DROVANE_NOEXCEPT;

/* Returns 0 with the first process id, CONFIG_PIDFILE_ERR_NO_PID, or the error number. */
DROVANE_API int configmsg_readpidfile(const char *name, unsigned *pid) DROVANE_NOEXCEPT;

/* Returns 0 when the file is gone or never was, else the error number. */
DROVANE_API int configmsg_removepidfile(const char *name) DROVANE_NOEXCEPT;

/* Gives `path`, or the open file `fd` when `path` is NULL, to the server's user and group. Returns 0; or -1
 * when either is not set or unknown, or the change fails. */
DROVANE_API int configmsg_fixfilemode(const char *path, int fd) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
