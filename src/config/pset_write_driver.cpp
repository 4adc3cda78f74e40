/*
 * Writes option changes to the server's directory entry through a property set that the driver
 * owns. Each setter turns option names into attribute names, first making the node of a store
 * partition where the name calls for one. It then tries to set the value, and adds the attribute
 * only when the set answers that there is none. The resulting code goes back to the caller, with a
 * text for failures that is kept in the driver.
 */
#include <drovane/config_write.h>
#include <drovane/log.h>

#include "base/assertion.h"
#include "config/server_entry.h"
#include "config/write_driver.h"

namespace drovane::config {
namespace {

struct PsetWriteDriver : ConfigWriteDriver {
  admin::PropertySetHandle set;
  ErrorText error_text{};

  // The text handed out lies inside the driver: the next reported failure overwrites it, and it is
  // gone once the driver is freed. On success *error is left as it was.
  int report(const char* function, int code, char** error) {
    if (code != PSET_OK) error_text.report(function, pset_code_text(code), error);
    return code;
  }
};

// For store.partition.primary.path the search for a dot starts at 16, after the prefix, and finds
// one at 23, which gives the node primary. A name with no further dot, such as
// store.partition.primary, makes no node.
void add_partition_node(PropertySet* set, std::string_view option) {
  constexpr std::string_view kPrefix = "store.partition.";
  const size_t end = option.find('.', kPrefix.size());
  if (!option.starts_with(kPrefix) || end == std::string_view::npos) return;
  const std::string partition(option.substr(kPrefix.size(), end - kPrefix.size()));

  const admin::NameListHandle classes(createAttrNameList(1));
  const admin::AttributeListHandle attributes(createAttributeList(0));
  addName(classes.get(), 0, "hvmsgCfgPartition");
  // The usual failure is that the node exists.
  psetAddEntry(set, "store.partition", partition.c_str(), classes.get(), attributes.get());
}

// Makes the node that the option belongs to, and returns the attribute's name. For a missing name that is
// empty, which the property set refuses.
std::string prepare_attribute(PropertySet* set, const char* option) {
  if (is_null_or_empty(option)) return "";
  add_partition_node(set, option);
  return attribute_name(option);
}

admin::AttributeListHandle prepare_attributes(PropertySet* set, std::span<KvEntry* const> entries) {
  admin::AttributeListHandle attributes(createAttributeList(static_cast<int>(entries.size())));
  PsetAttribute** next = attributes.get();
  for (const KvEntry* entry : entries) {
    *next++ = admin::copy_attribute(prepare_attribute(set, entry->key), until_null(entry->values));
  }
  return attributes;
}

int _configdrv_pset_setSingleValueAttr(ConfigWriteDriver* base, const char* name, const char* value,
                                       char** error) noexcept {
  auto& driver = *static_cast<PsetWriteDriver*>(base);
  PropertySet* set = driver.set.get();
  const std::string attribute = prepare_attribute(set, name);
  int code = psetSetSingleValueAttr(set, attribute.c_str(), or_empty(value));
  // The code of the add replaces that of the set, so a successful add counts as success.
  if (code == PSET_ERR_NO_ATTRIBUTE)
    code = psetAddSingleValueAttribute(set, attribute.c_str(), or_empty(value));
  return driver.report("psetSetSingleValueAttr", code, error);
}

int _configdrv_pset_setAttr(ConfigWriteDriver* base, const KvEntry* entry, char** error) noexcept {
  DROVANE_ASSERT(entry);
  // Null or empty values are stored as one empty string, so the attribute keeps a value instead of
  // being removed.
  if (until_null(entry->values).empty())
    return _configdrv_pset_setSingleValueAttr(base, entry->key, "", error);

  auto& driver = *static_cast<PsetWriteDriver*>(base);
  PropertySet* set = driver.set.get();
  const std::string attribute = prepare_attribute(set, entry->key);
  int code = psetSetAttr(set, attribute.c_str(), entry->values);
  if (code == PSET_ERR_NO_ATTRIBUTE) code = psetAddAttribute(set, attribute.c_str(), entry->values);
  return driver.report("psetSetAttr", code, error);
}

int _configdrv_pset_setMultiAttr(ConfigWriteDriver* base, const KvList* list, char** error) noexcept {
  auto& driver = *static_cast<PsetWriteDriver*>(base);
  PropertySet* set = driver.set.get();
  const admin::AttributeListHandle attributes = prepare_attributes(set, entries_of(list));
  int code = psetSetAttrList(set, attributes.get());
  // The code does not say which attribute is missing, so each one is added in turn. The results of
  // the adds are ignored, since some may exist already; the second set gives them all their values
  // and decides the code that is reported.
  if (code == PSET_ERR_NO_ATTRIBUTE) {
    for (const PsetAttribute* attribute : until_null(attributes.get())) {
      psetAddAttribute(set, attribute->name, attribute->values);
    }
    code = psetSetAttrList(set, attributes.get());
  }
  return driver.report("psetSetAttrList", code, error);
}

void _configdrv_pset_free(ConfigWriteDriver* driver) noexcept {
  delete static_cast<PsetWriteDriver*>(driver);
}

}  // namespace
}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

// Takes over the set whatever the outcome: if the allocation fails, `owned` still holds it and
// deletes it on return, so the caller must not.
ConfigWriteDriver* config_writedriver_psetinit(PropertySet* set) noexcept {
  admin::PropertySetHandle owned(set);
  if (!owned) return nullptr;
  return new (std::nothrow) PsetWriteDriver{{_configdrv_pset_setSingleValueAttr, _configdrv_pset_setAttr,
                                             _configdrv_pset_setMultiAttr, _configdrv_pset_free},
                                            std::move(owned)};
}

ConfigWriteDriver* config_writedriver_psetinit2(const PsetParam* param) noexcept {
  DROVANE_ASSERT(param);
  if (!param->host || !param->config_dn) {
    hvlog(nullptr, HVLOG_ERROR,
          !param->host ? "config_writedriver_psetinit: need ldaphost information"
                       : "config_writedriver_psetinit: need SIE config DN information");
    return nullptr;
  }
  int code = PSET_OK;
  admin::PropertySetHandle set = open_pset(*param, code);
  // Stricter than the read driver: a set that came from the cache file, or whose cache could not
  // be saved, is refused here and deleted by its handle.
  if (code == PSET_OK) return config_writedriver_psetinit(set.release());
  hvlog(nullptr, HVLOG_ERROR,
        "func=config_writedriver_psetinit; error=could not access server's configuration in ldap: %s",
        pset_code_text(code).c_str());
  return nullptr;
}
