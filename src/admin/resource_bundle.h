// Messages from ICU resource bundles.
#pragma once

#include <unicode/ures.h>

#include <string>

#include "base/handle.h"

namespace drovane::admin {

using ResourceBundle = Handle<UResourceBundle, ures_close>;

// The bundle of `language`, or of its base language, in the directory `path`; null when there is neither.
ResourceBundle open_resource_bundle(const std::string& path, const char* language);

// The message called `name`, or null. The text outlives the bundle and lasts as long as the process.
const char* resourceBundleGetUTF8Message(const UResourceBundle* bundle, const char* name);

}  // namespace drovane::admin
