#pragma once

#include <cert.h>

#include "base/handle.h"

namespace drovane {

// One reference to a certificate of NSS.
using Certificate = Handle<CERTCertificate, CERT_DestroyCertificate>;

}  // namespace drovane
