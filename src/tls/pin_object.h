#pragma once

#include <drovane/sslinit.h>

#include "base/handle.h"

namespace drovane::tls {

using PinObject = Handle<SVRCOREFilePinObj, SVRCORE_DestroyFilePinObj>;

// Installs NSS's password callback. It answers as qv_myPasswd() does when the call that needs a password
// carries one, and from `pin`, which may be null, when it does not.
void SVRCORE_SetPinObj(const SVRCOREFilePinObj* pin);

}  // namespace drovane::tls
