/* What the processes of one instance know about it and about each other: pid files, enabled services,
 * message-store partitions and the owner of its files.
 *
 * All of it reads the default configuration cache, logs nothing, and may be called from any thread. */
#ifndef DROVANE_INSTANCE_H
#define DROVANE_INSTANCE_H

#include <drovane/api.h>
#include <stdint.h>

DROVANE_BEGIN_DECLS

/* ---- Pid files ----
 *
 * The pid file called `name` is "pidfile.<name>" in the directory local.instance.pidfile.path, or else in the
 * instance's config directory. A pid file that is a symbolic link is neither read nor written (ELOOP), and
 * the directory, when these functions create it, gets mode 0755 before the umask. Only ids from 1 to 4194304
 * are read as process ids. */

/* Results other than 0 and error numbers. */
enum {
  CONFIG_PIDFILE_ERR_DIRECTORY = 1, /* local.instance.pidfile.path cannot be created */
  CONFIG_PIDFILE_ERR_NO_PID = 2     /* the file does not begin with a process id; the same number as ENOENT */
};

/* Replaces the file's contents by a line with the caller's process id and, unless NULL, `process_name`, and
 * gives the file to local.serveruid and local.servergid. Returns 0, CONFIG_PIDFILE_ERR_DIRECTORY, or the
 * error number when the file cannot be written. */
DROVANE_API int config_writepidfile(const char *name, const char *process_name) DROVANE_NOEXCEPT;

/* The same, but adds the line to those that the file has. */
DROVANE_API int config_appendpidfile(const char *name, const char *process_name) DROVANE_NOEXCEPT;

#define CONFIG_PROCESS_NAME_SIZE 1024

/* Reads the first process id; one out of range counts as none. `process_name`, unless NULL, is a buffer of
 * CONFIG_PROCESS_NAME_SIZE bytes that receives the next word, cut to fit and empty when there is none.
 * Returns 0; or, with nothing stored, CONFIG_PIDFILE_ERR_NO_PID or the error number when the file cannot be
 * opened. */
DROVANE_API int config_readpidfile(const char *name, unsigned long *pid, char *process_name) DROVANE_NOEXCEPT;

/* Lists the ids of the processes called `process_name`, in any case, up to the first entry that is not an id
 * and a name, passing over ids out of range. Returns their number and stores them, followed by a 0, in
 * `*pids`; release that with free(). Returns -1 with nothing stored when `process_name` is NULL or the file
 * is missing, empty or unreadable. */
DROVANE_API int config_readpidfile_list(const char *name, uint32_t **pids,
                                        const char *process_name) DROVANE_NOEXCEPT;

/* Returns 0 when the file is gone or never was, else the error number. */
DROVANE_API int config_removepidfile(const char *name) DROVANE_NOEXCEPT;

/* ---- Services and partitions ---- */

enum { CONFIG_SERVICE_DISABLED = 1, CONFIG_SERVICE_ENABLED = 2 };

/* A service is enabled unless service.<service>.enable is off, and then still when
 * service.<service>.ssl.port.enable is on. A NULL service is disabled. */
DROVANE_API int config_checkservice(const char *service) DROVANE_NOEXCEPT;

/* The texts last only for the call. The result is ignored. */
typedef int (*ConfigPartitionProc)(const char *partition, const char *path);

/* Calls `proc` for every option store.partition.<partition>.path that has a value, in the order of names. */
DROVANE_API void config_scanpartition(ConfigPartitionProc proc) DROVANE_NOEXCEPT;

/* ---- Ownership ---- */

/* Gives `path`, or the open file `fd` when `path` is NULL, to a user and a group. Returns 0, or -1 with errno
 * set. When either name is NULL or unknown it does nothing and returns 0. */
DROVANE_API int config_set_file_ownership(const char *user, const char *group, const char *path,
                                          int fd) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
