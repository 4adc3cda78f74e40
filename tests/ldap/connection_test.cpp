#include "ldap/connection.h"

#include <gmock/gmock.h>
#include <sys/socket.h>

#include "ldap/entry.h"
#include "ldap/exchange.h"
#include "ldap/modifications.h"
#include "support/slapd.h"

namespace drovane::ldap {
namespace {

using namespace std::chrono_literals;
using test::Slapd;
using testing::ElementsAre;

TEST(LdapConnection, WritesAndReadsADirectoryAcrossARestart) {
  Slapd slapd("dn: o=a\nobjectClass: organization\n\ndn: o=b\nobjectClass: organization\n",
              {.suffixes = {"o=a", "o=b"}});
  const char* const dn = "cn=ann,o=b";
  Connection connection = Connection::open(Slapd::kHost, slapd.port());
  ASSERT_EQ(connection.bind(Slapd::kManagerDn, Slapd::kManagerPassword), 0);

  Modifications attributes;
  attributes.append(LDAP_MOD_ADD, "objectClass", {"person"});
  attributes.append(LDAP_MOD_ADD, "sn", {"one", "two"});
  attributes.append(LDAP_MOD_ADD, "description", {"soon gone"});
  ASSERT_EQ(connection.add(dn, attributes.get()), 0);
  Modifications changes;
  changes.append(LDAP_MOD_REPLACE, "description", {});
  changes.append(LDAP_MOD_REPLACE, "userPassword", {"secret"});
  ASSERT_EQ(connection.modify(dn, changes.get()), 0);
  EXPECT_THAT(slapd.values(dn, "userPassword"), ElementsAre("secret"));

  slapd.restart();
  EXPECT_EQ(connection.bind(dn, "secret"), DROVANE_LDAP_SERVER_DOWN);
  const int binds = slapd.requests(Slapd::Request::kBind);
  const int searches = slapd.requests(Slapd::Request::kSearch);
  connection = Connection::open(Slapd::kHost, slapd.port());
  EXPECT_EQ(connection.bind(dn, "wrong"), LDAP_INVALID_CREDENTIALS);
  ASSERT_EQ(connection.bind(dn, "secret"), 0);
  LdapResult result;
  ASSERT_EQ(connection.search({.base = "o=b", .filter = "(cn=ann)"}, result), 0);
  EXPECT_THAT(string_values(first_entry(result.get()), "SN"), ElementsAre("one", "two"));
  EXPECT_EQ(first_value(first_entry(result.get()), "description"), std::nullopt);
  EXPECT_EQ(slapd.requests(Slapd::Request::kBind), binds + 2);
  EXPECT_EQ(slapd.requests(Slapd::Request::kSearch), searches + 1);
}

TEST(LdapConnection, ReportsClientSideFailuresWithTheirTexts) {
  const test::ReservedPort refusing;
  const int refused = Connection::open(Slapd::kHost, refusing.number()).bind(nullptr, nullptr);
  EXPECT_EQ(refused, 81);
  EXPECT_STREQ(error_text(refused), "Can't contact LDAP server");

  const test::Listener silent(test::read_until_closed);
  const int unanswered = Connection::open(Slapd::kHost, silent.port()).bind(nullptr, nullptr, 0s);
  EXPECT_EQ(unanswered, 85);
  EXPECT_STREQ(error_text(unanswered), "Timed out");
}

TEST(LdapConnection, WritingToABrokenSocketRaisesNoSignal) {
  const test::Listener silent(test::read_until_closed);
  Connection connections[] = {
      Connection::open(Slapd::kHost, silent.port()),
      Connection::adopt(UniqueFd(test::connect_to_loopback(silent.port())), "ldap://127.0.0.1")};
  for (Connection& connection : connections) {
    ASSERT_EQ(Exchange(connection.handle(), {}, search_request({})).start(), 0);
    int socket = -1;
    ldap_get_option(connection.handle(), LDAP_OPT_DESC, &socket);
    ASSERT_EQ(shutdown(socket, SHUT_WR), 0);
    EXPECT_EQ(Exchange(connection.handle(), {}, search_request({})).start(), DROVANE_LDAP_SERVER_DOWN);
  }
}

}  // namespace
}  // namespace drovane::ldap
