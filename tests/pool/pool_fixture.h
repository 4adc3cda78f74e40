/*
 * Gives the pool tests a small directory, owners for what the C interface hands out, and short
 * forms of the usual calls. A test makes a Pool on a slapd port, sends requests through search()
 * or start_search(), and reads the answer from a Message. The owners free their pool, operation or
 * message at the end of their scope.
 */
#pragma once

#include <drovane/ldap_pool.h>
#include <gmock/gmock.h>

#include <memory>
#include <string>

#include "support/slapd.h"

namespace drovane::test {

inline constexpr const char* kBase = "dc=example,dc=com";
inline constexpr const char* kAnn = "uid=ann,dc=example,dc=com";
inline constexpr const char* kPeople = "(uid=*)";

// Three entries have a uid, so kPeople finds three. Of these, cy and bob share a surname, and only
// ann has no mail.
inline constexpr const char* kEntries = R"(dn: dc=example,dc=com
objectClass: domain

dn: uid=cy,dc=example,dc=com
objectClass: inetOrgPerson
cn: Cy
sn: Adams
mail: cy@example.com

dn: uid=ann,dc=example,dc=com
objectClass: inetOrgPerson
cn: Ann
cn: Annie
cn;lang-de: Anna
sn: Baker
jpegPhoto:: AAEC

dn: uid=bob,dc=example,dc=com
objectClass: inetOrgPerson
cn: Bob
sn: Adams
mail: bob@example.com
)";

struct Deleter {
  void operator()(LdPoolCtx* pool) const { LdPoolCtx_Delete(pool); }
  void operator()(LdPoolOp* op) const { LdPool_DeleteOp(op); }
};
using Pool = std::unique_ptr<LdPoolCtx, Deleter>;
using Operation = std::unique_ptr<LdPoolOp, Deleter>;

struct PoolOptions {
  const char* password = Slapd::kManagerPassword;
  const char* host = Slapd::kHost;
  const char* ssl = nullptr;
  int max_connections = 4;
  int size_limit = LDPOOL_DEFAULT;
  int time_limit = LDPOOL_DEFAULT;
  int referral_hops = LDPOOL_DEFAULT;
  int version = LDAP_VERSION3;
  bool connect_now = false;
};

inline int try_pool(int port, const PoolOptions& options, Pool& pool) {
  LdPoolCtx* made = nullptr;
  const int code =
      LdPoolCtx_New(Slapd::kManagerDn, options.password, options.host, kBase, options.ssl, port, 1,
                    options.max_connections, options.size_limit, options.time_limit, options.referral_hops,
                    LDAP_DEREF_NEVER, options.version, options.connect_now, &made);
  // Takes over whatever was made, also after an error; a null leaves the pool empty.
  pool.reset(made);
  return code;
}

inline Pool make_pool(int port, const PoolOptions& options = {}) {
  Pool pool;
  EXPECT_EQ(try_pool(port, options, pool), 0);
  return pool;
}

inline int total_operations(const Pool& pool) {
  int count = -1;
  LdPoolCtx_GetTotalOp(pool.get(), &count);
  return count;
}

// Owns the message that a call stores through out().
class Message {
 public:
  Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() { ldap_msgfree(message_); }

  // Frees and clears the earlier result first, so one Message serves several calls and holds null
  // if the next call stores nothing.
  LDAPMessage** out() {
    ldap_msgfree(std::exchange(message_, nullptr));
    return &message_;
  }
  // A reference, so that a call that sorts the entries can replace the head of the chain.
  LDAPMessage*& get() { return message_; }

  LDAPMessage* first_entry() const {
    LDAPMessage* entry = nullptr;
    EXPECT_EQ(LdPool_First_Entry(message_, &entry), 0);
    return entry;
  }

  // The uids of the entries, in their order.
  Strings uids() const {
    Strings found;
    for (LDAPMessage* entry = first_entry(); entry;) {
      char** values = nullptr;
      EXPECT_EQ(LdPool_Get_Values(entry, "uid", &values), 0);
      if (values) found.emplace_back(values[0]);
      ldap_value_free(values);
      EXPECT_EQ(LdPool_Next_Entry(entry, &entry), 0);
    }
    return found;
  }

 private:
  LDAPMessage* message_ = nullptr;
};

// A list of one modification with one value.
struct Change {
  // list points to record and record to values, all inside this object, so a copy would still
  // point into the original. A temporary lasts until the end of the call it is passed to.
  Change(int operation, const char* attribute, const char* value)
      : values{const_cast<char*>(value), nullptr} {
    record.mod_op = operation;
    record.mod_type = const_cast<char*>(attribute);
    record.mod_values = values;
  }

  char* values[2];
  LDAPMod record{};
  LDAPMod* list[2] = {&record, nullptr};
};

inline int search(const Pool& pool, const char* filter, Message& result, const char* base = kBase) {
  return LdPool_Search_S(pool.get(), base, LDAP_SCOPE_SUBTREE, filter, nullptr, 0, result.out());
}

inline int search(const Pool& pool) {
  Message ignored;
  return search(pool, kPeople, ignored);
}

// A pending search, which keeps one connection busy.
inline Operation start_search(const Pool& pool, const char* filter = kPeople) {
  LdPoolOp* op = nullptr;
  EXPECT_EQ(LdPool_Search(pool.get(), kBase, LDAP_SCOPE_SUBTREE, filter, nullptr, 0, &op), 0);
  return Operation(op);
}

// Leaves `count` idle connections in the pool.
inline void fill(const Pool& pool, int count) {
  std::vector<Operation> pending;
  // The searches are held together, so each needs a connection of its own; fill(pool, 4) reaches
  // the default limit of 4. Their release at the end makes the connections idle.
  for (int i = 0; i < count; ++i) pending.push_back(start_search(pool));
}

inline std::string referral_entry(const std::string& ou, const std::string& url) {
  // Either argument can carry more than its name says: the ou 0,ou=mixed gives a nested DN, and a
  // url with a line break and ref: adds a second URL.
  return "dn: ou=" + ou + "," + kBase +
         "\nobjectClass: referral\nobjectClass: extensibleObject\nref: " + url + "\n\n";
}

class PoolOnDirectory : public testing::Test {
 protected:
  // Declared before the pool, which needs its port and is destroyed first.
  Slapd slapd_{kEntries};
  Pool pool_ = make_pool(slapd_.port());
};

}  // namespace drovane::test
