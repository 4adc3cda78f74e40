/*
 * Holds what the read and write drivers share about the server's entry: its connection parameters,
 * opening it, and translating between option and attribute names. The parameters come from the
 * local.ldap* options or from a copy, and either way one function wipes and frees them.
 */
#include "config/server_entry.h"

#include "base/c_memory.h"
#include "base/secret.h"
#include "base/text.h"

namespace drovane::config {
namespace {

constexpr std::string_view kAttributePrefix = "hvmsg";
constexpr std::string_view kVendorPrefix = "hv";

// Where the part after the last dot begins: 13 in service.imap.port, and 0 in a name without a
// dot.
size_t last_component(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? 0 : dot + 1;
}

}  // namespace

PsetParamHandle copy_param(const PsetParam& param) {
  PsetParamHandle copy(allocate_zeroed<PsetParam>().release());
  *copy = {.host = copy_string_or_null(param.host).release(),
           .port = param.port,
           .sie_dn = copy_string_or_null(param.sie_dn).release(),
           .sie_cred = copy_string_or_null(param.sie_cred).release(),
           .config_dn = copy_string_or_null(param.config_dn).release(),
           .cache_file = copy_string_or_null(param.cache_file).release()};
  return copy;
}

admin::PropertySetHandle open_pset(const PsetParam& param, int& code) {
  return admin::PropertySetHandle(psetRealCreate(param.host, param.port, param.config_dn, param.sie_dn,
                                                 param.sie_cred, param.cache_file, &code));
}

std::string pset_code_text(int code) {
  const char* text = psetErrorString(code, nullptr);
  return text ? text : std::to_string(code);
}

// The test is for the shorter hv, which also covers hvmsg, so a name that was already translated
// is not prefixed twice.
std::string attribute_name(std::string_view option) {
  const size_t start = last_component(option);
  std::string attribute(option);
  if (!option.substr(start).starts_with(kVendorPrefix)) attribute.insert(start, kAttributePrefix);
  return attribute;
}

// Only the whole hvmsg is cut: service.imap.hvmsgport becomes service.imap.port, while
// service.imap.hvport stays as it is.
std::string option_name(std::string_view attribute) {
  const size_t start = last_component(attribute);
  std::string option(attribute);
  if (attribute.substr(start).starts_with(kAttributePrefix)) option.erase(start, kAttributePrefix.size());
  return option;
}

}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

PsetParam* configmsg_getpsetparam(ConfigCache* cache) noexcept {
  const auto copy_of = [cache](const char* name) { return config_get_stringcopy(cache, name, nullptr); };
  PsetParamHandle param(allocate_zeroed<PsetParam>().release());
  *param = {.host = copy_of("local.ldaphost"),
            .port = config_get_int(cache, "local.ldapport", 0),
            .sie_dn = copy_of("local.ldapsiedn"),
            .sie_cred = copy_of("local.ldapsiecred"),
            .config_dn = copy_of("local.ldapconfigdn"),
            .cache_file = copy_of("local.ldapcachefile")};
  // The handle frees whatever was copied so far. The DN must be there before the next step, which
  // builds on it: cn=server gives cn=configuration, cn=server.
  if (!param->host || !param->sie_dn) return nullptr;
  if (!param->config_dn)
    param->config_dn = copy_string(concat("cn=configuration, ", param->sie_dn)).release();
  return param.release();
}

void configmsg_freepsetparam(PsetParam* param) noexcept {
  if (!param) return;
  // Must come before the loop, which frees the credential; the null check is for strlen().
  if (param->sie_cred) wipe(param->sie_cred, std::strlen(param->sie_cred));
  for (char* text : {param->host, param->sie_dn, param->sie_cred, param->config_dn, param->cache_file}) {
    std::free(text);
  }
  std::free(param);
}
