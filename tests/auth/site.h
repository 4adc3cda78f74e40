#pragma once

#include <drovane/log.h>
#include <drovane/verifypass.h>
#include <gmock/gmock.h>

#include "support/user_directory.h"

namespace drovane::test {

// The user id of a record, which is released.
inline std::string take_id(userattrs* attrs) {
  std::string id = attrs ? attrs->internal_id : "(no record)";
  userattrs_free(attrs);
  return id;
}

// The user id; or "refused: " or, when the cache answered, "refused again: " and the error text.
inline std::string log_in(const std::string& login, const std::string& password,
                          const verifypass_req& request = {}, PRLanguageCode language = 0) {
  userattrs* attrs = nullptr;
  const char* text = nullptr;
  const int result = verifypass(login.c_str(), &request, &attrs, password.data(),
                                static_cast<int>(password.size()), language, &text);
  if (result == 0) return take_id(attrs);
  EXPECT_EQ(attrs, nullptr);
  return std::string(result == 1 ? "refused: " : "refused again: ") + text;
}

// The same as uid@domain, with the right password.
inline std::string log_in_as(const std::string& uid, const std::string& domain,
                             const verifypass_req& request = {}) {
  return log_in(uid + "@" + domain, UserDirectory::password(uid, domain), request);
}

// The user id of a record from userattrs_get(), or the code.
inline std::string id_for(const char* userid) {
  userattrs* attrs = nullptr;
  const int code = userattrs_get(userid, &attrs);
  return code == 0 ? take_id(attrs) : "code " + std::to_string(code);
}

// The user id that verifypass_getUserDomain() gives, or the error text.
inline std::string id_of(const std::string& dn) {
  char* userid = nullptr;
  const char* text = nullptr;
  return verifypass_getUserDomain(dn.c_str(), &userid, &text) == 0 ? *take_string(userid) : text;
}

inline verifypass_req from(const char* client_addr) { return {nullptr, {}, client_addr, {}, 0}; }
inline verifypass_req for_domain(const char* req_domain) { return {req_domain, {}, nullptr, {}, 0}; }

// A directory and an instance that uses it. Start-up is once per process, and so is left to the test.
struct Site {
  explicit Site(const Options& changes = {}, int schema_version = 1, const Strings& unset = {})
      : directory(schema_version), instance(without(directory.options(changes), unset)) {}

  static Options without(Options options, const Strings& names) {
    for (const std::string& name : names) options.erase(name);
    return options;
  }

  // Sends all levels to a file, and returns its path.
  std::string open_debug_log() {
    instance.set({{"logfile.test.loglevel", "Debug"}, {"logfile.test.logdir", instance.directory().path()}});
    config_initlog("test", nullptr);
    return instance.directory().path("test");
  }

  UserDirectory directory;
  Instance instance;
};

}  // namespace drovane::test
