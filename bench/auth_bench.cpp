/*
 * Times a password check through verifypass() against one search and one bind on two open LDAP
 * connections. main() loads 1000 users into a test directory, starts an instance on its options,
 * sets the cache size to 10 and verifies each user once before anything is timed. One case walks
 * through the users, so that a login has left the cache when its turn comes again; the other
 * repeats a single login. Both share the same baseline.
 */
#include <drovane/verifypass.h>

#include <stdexcept>
#include <vector>

#include "harness.h"
#include "support/user_directory.h"

using namespace drovane;

namespace {

constexpr const char* kDomain = "office.org";  // has an address filter
constexpr int kUsers = 1000;
constexpr int kCacheSize = 10;  // users who take turns have long left it when they come again

struct User {
  std::string login;
  std::string filter;
  std::string dn;
  std::string password;
};

// What a program without the library would do: one search and one bind, on two open connections.
class BareDirectory {
 public:
  explicit BareDirectory(const test::UserDirectory& directory)
      : searches_(open(directory)), binds_(open(directory)), base_(directory.base_dn(kDomain)) {}

  // A search without a match still returns LDAP_SUCCESS, so the bind as user.dn is what tests the
  // password.
  bool verify(const User& user) {
    LDAPMessage* result = nullptr;
    const int found =
        ldap_search_ext_s(searches_.get(), base_.c_str(), LDAP_SCOPE_SUBTREE, user.filter.c_str(),
                          ldapattrs_nopass, 0, nullptr, nullptr, nullptr, -1, &result);
    // A failed search can leave a message too, so it is freed before the code is looked at.
    ldap_msgfree(result);
    return found == LDAP_SUCCESS &&
           ldap_simple_bind_s(binds_.get(), user.dn.c_str(), user.password.c_str()) == LDAP_SUCCESS;
  }

 private:
  using Connection = std::unique_ptr<LDAP, decltype(&ldap_unbind_s)>;

  static Connection open(const test::UserDirectory& directory) {
    Connection connection(ldap_init(test::Slapd::kHost, directory.port()), ldap_unbind_s);
    // The options come before the bind because the bind request carries the protocol version.
    const int version = LDAP_VERSION3;
    const int deref = LDAP_DEREF_ALWAYS;
    ldap_set_option(connection.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(connection.get(), LDAP_OPT_DEREF, &deref);
    if (ldap_simple_bind_s(connection.get(), test::Slapd::kManagerDn, test::Slapd::kManagerPassword) != 0) {
      throw std::runtime_error("cannot bind");
    }
    return connection;
  }

  // Stays bound as the manager. verify() binds the other connection as one user after another, and
  // searches on that one would run with the last user's rights.
  Connection searches_;
  Connection binds_;
  std::string base_;
};

bool verify_with_library(const User& user) {
  const verifypass_req request = {nullptr, {}, "10.1.2.3", {}, 0};
  userattrs* attrs = nullptr;
  const char* error_text = nullptr;
  const int result = verifypass(user.login.c_str(), &request, &attrs, user.password.c_str(),
                                VERIFYPASS_TERMINATED, 0, &error_text);
  // Released for either result, so that a long run does not pile up attributes.
  userattrs_free(attrs);
  return result == 0;
}

std::vector<User> add_users(const test::UserDirectory& directory) {
  std::vector<User> users;
  std::string ldif;
  for (int i = 0; i < kUsers; ++i) {
    const std::string uid = "user" + std::to_string(i);
    ldif += directory.user_ldif(uid, kDomain);
    users.push_back({uid + "@" + kDomain, "uid=" + uid, directory.user_dn(uid, kDomain),
                     test::UserDirectory::password(uid, kDomain)});
  }
  directory.load(ldif);
  return users;
}

}  // namespace

int main(int argc, char** argv) {
  const test::UserDirectory directory(1, {.log_requests = false});
  const std::vector<User> users = add_users(directory);
  const test::Instance instance(directory.options());
  verifypass_init_withoption(nullptr, VERIFYPASS_MAX_CONNECTIONS, kCacheSize, 900);
  BareDirectory bare(directory);
  // Connecting and locating the domain happen once in a daemon's life, and would mislead the choice of the
  // number of iterations.
  for (const User& user : users) verify_with_library(user);

  // The counters live outside the bodies because a body is called several times with different
  // iteration counts, and has to go on where the last call stopped.
  size_t turn = 0;
  const bench::Body search_and_bind = bench::repeat([&] { return bare.verify(users[turn++ % kUsers]); });
  size_t library_turn = 0;
  // 1 + n % 999 gives users 1 to 999 and leaves user 0 to the cached case: n = 998 gives 999, n =
  // 999 gives 1 again.
  bench::compare("verifypass_uncached", 1.15,
                 bench::repeat([&] { return verify_with_library(users[1 + library_turn++ % (kUsers - 1)]); }),
                 search_and_bind);
  bench::compare("verifypass_cached", 0.05, bench::repeat([&] { return verify_with_library(users[0]); }),
                 search_and_bind);
  return bench::run(argc, argv);
}
