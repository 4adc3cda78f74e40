#include "ldap/request.h"

#include <memory>
#include <optional>
#include <vector>

#include "base/c_memory.h"
#include "base/text.h"
#include "ldap/handles.h"
#include "ldap/modifications.h"

namespace drovane::ldap {
namespace {

using Controls = Handle<LDAPControl*, ldap_controls_free>;

Controls copy_controls(LDAPControl** controls) {
  if (!controls || !*controls) return nullptr;
  return Controls(static_cast<LDAPControl**>(allocated_or_die(ldap_controls_dup(controls))));
}

// libldap refuses a time-out of 0, which the protocol would read as no limit at all. The caller who will not
// wait has the server give up as soon as the protocol can say: after one second.
timeval server_limit(timeval timeout) {
  if (timeout.tv_sec == 0 && timeout.tv_usec == 0) return {.tv_sec = 1, .tv_usec = 0};
  return timeout;
}

class StoredSearch {
 public:
  explicit StoredSearch(const Search& search)
      : filter_(copy_string_or_null(search.filter)),
        names_only_(search.names_only),
        server_controls_(copy_controls(search.server_controls)),
        client_controls_(copy_controls(search.client_controls)),
        size_limit_(search.size_limit),
        deref_(search.deref) {
    for (const char* name : until_null(search.attributes)) attributes_.emplace_back(name);
    if (search.timeout) timeout_ = server_limit(*search.timeout);
  }

  int send(LDAP* handle, const Target& target, int* message_id) {
    std::vector<char*> names;
    for (std::string& name : attributes_) names.push_back(name.data());
    names.push_back(nullptr);
    // libldap reads the option as it writes the request.
    int connection_deref = LDAP_DEREF_NEVER;
    if (deref_ != kConnectionDeref) {
      ldap_get_option(handle, LDAP_OPT_DEREF, &connection_deref);
      ldap_set_option(handle, LDAP_OPT_DEREF, &deref_);
    }
    const int code = ldap_search_ext(handle, target.dn.c_str(), target.scope, filter_.get(), names.data(),
                                     names_only_, server_controls_.get(), client_controls_.get(),
                                     timeout_ ? &*timeout_ : nullptr, size_limit_, message_id);
    if (deref_ != kConnectionDeref) ldap_set_option(handle, LDAP_OPT_DEREF, &connection_deref);
    return code;
  }

 private:
  CString filter_;
  std::vector<std::string> attributes_;
  bool names_only_;
  Controls server_controls_;
  Controls client_controls_;
  std::optional<timeval> timeout_;
  int size_limit_;
  int deref_;
};

template <auto Send>
Request request_with_modifications(const char* dn, LDAPMod** modifications) {
  auto stored = std::make_shared<Modifications>();
  for (const LDAPMod* modification : until_null(modifications)) stored->append(*modification);
  return {{or_empty(dn)}, [stored](LDAP* handle, const Target& target, int* message_id) {
            return Send(handle, target.dn.c_str(), stored->get(), nullptr, nullptr, message_id);
          }};
}

}  // namespace

// A null base would be replaced with whatever the host's ldap.conf names.
Request search_request(const Search& search) {
  return {{or_empty(search.base), search.scope},
          std::bind_front(&StoredSearch::send, std::make_shared<StoredSearch>(search)),
          search.size_limit};
}

Request add_request(const char* dn, LDAPMod** attributes) {
  return request_with_modifications<ldap_add_ext>(dn, attributes);
}

Request modify_request(const char* dn, LDAPMod** changes) {
  return request_with_modifications<ldap_modify_ext>(dn, changes);
}

Request rename_request(const char* dn, const char* new_rdn, bool delete_old_rdn) {
  auto send = [rdn = std::string(or_empty(new_rdn)), delete_old_rdn](LDAP* handle, const Target& target,
                                                                     int* message_id) {
    return ldap_rename(handle, target.dn.c_str(), rdn.c_str(), nullptr, delete_old_rdn, nullptr, nullptr,
                       message_id);
  };
  return {{or_empty(dn)}, std::move(send)};
}

Request remove_request(const char* dn) {
  return {{or_empty(dn)}, [](LDAP* handle, const Target& target, int* message_id) {
            return ldap_delete_ext(handle, target.dn.c_str(), nullptr, nullptr, message_id);
          }};
}

Request compare_request(const char* dn, const char* attribute, const char* value) {
  auto send = [name = std::string(or_empty(attribute)), text = std::string(or_empty(value))](
                  LDAP* handle, const Target& target, int* message_id) {
    berval bytes = to_berval(text);
    return ldap_compare_ext(handle, target.dn.c_str(), name.c_str(), &bytes, nullptr, nullptr, message_id);
  };
  return {{or_empty(dn)}, std::move(send)};
}

}  // namespace drovane::ldap
