#pragma once

#include <drovane/certmap.h>

#include <string>
#include <vector>

#include "base/immortal.h"
#include "certmap/list.h"
#include "certmap/record.h"

namespace drovane::certmap {

inline constexpr std::string_view kMappingDirective = "certmap";

// The process's mapping rules. They change only while nothing maps, so they need no lock.
class Rules {
 public:
  void clear();
  void set_library_name(std::string name) { this_dllname_ = std::move(name); }

  int load(const char* path);
  int load_default(const char* path);

  // A null `issuer_dn` is the default record's.
  int modify(const char* name, const char* issuer_dn, const ldapu_list* properties);
  int remove(const char* issuer_dn);

  // Give up what a caller is about to release.
  void disown(const ldapu_certinfo* record);
  void disown(const ldapu_list* records);

  ldapu_certinfo* find(const char* issuer_dn) const;
  ldapu_certinfo* default_record() const { return default_certmap_info_.get(); }
  ldapu_list& issuers();

  // The default record first.
  std::vector<const ldapu_certinfo*> all_records() const;

  // The steps in force for a record, which may be null.
  ldapu_cert_mapfn map_step(const ldapu_certinfo* record) const {
    return hook(record, &ldapu_certinfo::mapfn, ldapu_cert_mapfn{ldapu_cert_mapfn_default});
  }
  ldapu_cert_searchfn search_step(const ldapu_certinfo* record) const {
    return hook(record, &ldapu_certinfo::searchfn, ldapu_cert_searchfn{ldapu_cert_searchfn_default});
  }
  ldapu_cert_verifyfn verify_step(const ldapu_certinfo* record) const {
    return hook(record, &ldapu_certinfo::verifyfn, ldapu_cert_verifyfn{ldapu_cert_verifyfn_default});
  }

 private:
  template <typename Hook>
  Hook hook(const ldapu_certinfo* record, Hook ldapu_certinfo::*member, Hook built_in) const {
    if (record && record->*member) return record->*member;
    if (default_record() && default_record()->*member) return default_record()->*member;
    return built_in;
  }

  ldapu_list_node* find_issuer(std::string_view stored_dn) const;
  int add(Record record);
  int add_or_withdraw(Record record);
  int replace_properties(ldapu_certinfo& record, const ldapu_list* properties);
  void replace_default(Record record);

  Handle<ldapu_list, ldapu_list_free<ldapu_certinfo, free_record>> certmap_listinfo_;
  Record default_certmap_info_;
  // A plug-in or a tool may still point into one.
  std::vector<Record> replaced_defaults_;
  std::string this_dllname_;
};

inline Rules& rules() { return immortal<Rules>(); }

}  // namespace drovane::certmap
