/* Memory contexts: blocks that can be released all at once. A context is for one thread at a time. */
#ifndef DROVANE_PLATFORM_MEMORY_CONTEXT_H
#define DROVANE_PLATFORM_MEMORY_CONTEXT_H

#include <drovane/api.h>
#include <stddef.h>

DROVANE_BEGIN_DECLS

typedef struct DbllMemCx DbllMemCx;
struct DbllMemCx {
  /* Makes a block when `block` is NULL, and resizes one of this context otherwise; what a block gains in
   * growing is not initialised. A `size` of 0 releases the block and gives NULL. Without memory the process
   * ends. */
  void *(*reallocate)(DbllMemCx *context, void *block, size_t size);

  /* Releases the context with every block taken from it. */
  void (*destroy)(DbllMemCx *context);
};

/* Never NULL. `reserved` is 0. New blocks are zeroed unless `zero_fill` is 0. */
DROVANE_API DbllMemCx *DbllMemCx_New(int reserved, int zero_fill) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
