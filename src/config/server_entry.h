// The server's entry in the configuration directory: where it is, and how it names options.
#pragma once

#include <drovane/config_directory.h>

#include <string>
#include <string_view>

#include "admin/handles.h"

namespace drovane::config {

using PsetParamHandle = Handle<PsetParam, configmsg_freepsetparam>;

PsetParamHandle copy_param(const PsetParam& param);

admin::PropertySetHandle open_pset(const PsetParam& param, int& code);

// The text of a PSET_* code, or its number.
std::string pset_code_text(int code);

// The option "service.imap.port" is the attribute "service.imap.hvmsgport".
std::string attribute_name(std::string_view option);
std::string option_name(std::string_view attribute);

}  // namespace drovane::config
