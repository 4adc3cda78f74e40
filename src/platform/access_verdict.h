/*
 * Judges one client address by a filter text in a single call. The filter is built anew and
 * deleted each time, and a text that does not parse gives kInvalidFilter before the address is
 * considered.
 */
#pragma once

#include <drovane/platform/access_filter.h>

#include "base/handle.h"

namespace drovane {

enum class AccessVerdict { kAllowed, kDenied, kInvalidFilter };

inline AccessVerdict apply_access_filter(const char* filter_text, const char* client_address) {
  const Handle<Wrap, Wrap_Delete> filter(Wrap_New());
  if (Wrap_AddFilter(filter.get(), WRAP_TERMINATED, filter_text) != 0) return AccessVerdict::kInvalidFilter;
  return getwrapanswer(filter.get(), client_address) == WRAP_ALLOWED ? AccessVerdict::kAllowed
                                                                     : AccessVerdict::kDenied;
}

}  // namespace drovane
