/* Macros shared by every public header. */
#ifndef DROVANE_API_H
#define DROVANE_API_H

/* Marks what the library exports. */
#define DROVANE_API __attribute__((visibility("default")))

/* Lets the compiler check a printf format against its arguments. */
#define DROVANE_PRINTF(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))

/* No function of the library throws, and no callback given to it may: an exception that reaches the
 * interface ends the process, as running out of memory does. */
#ifdef __cplusplus
#define DROVANE_NOEXCEPT noexcept
#define DROVANE_BEGIN_DECLS extern "C" {
#define DROVANE_END_DECLS }
#else
#define DROVANE_NOEXCEPT
#define DROVANE_BEGIN_DECLS
#define DROVANE_END_DECLS
#endif

#endif
