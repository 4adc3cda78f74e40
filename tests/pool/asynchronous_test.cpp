#include "pool_fixture.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;
using PoolRequests = PoolOnDirectory;

// Waits for the whole answer, ends the operation and returns its code.
int finish(LdPoolOp* started, Message& result) {
  const Operation op(started);
  int code = -1;
  if (op) LdPool_Result(op.get(), 1, nullptr, result.out(), &code);
  return code;
}

TEST_F(PoolRequests, DeliverEntriesAndReferencesOneByOne) {
  slapd_.load(referral_entry("away", "ldap://127.0.0.1:1/o=away") +
              "dn: uid=zed,dc=example,dc=com\nobjectClass: account\n");
  const Pool pool = make_pool(slapd_.port(), {.referral_hops = 0});
  const Operation op = start_search(pool, "(|(uid=ann)(uid=zed))");

  std::vector<int> types;
  do {
    Message message;
    int code = -1;
    types.push_back(LdPool_Result(op.get(), 0, nullptr, message.out(), &code));
    ASSERT_EQ(code, 0);
  } while (types.back() != LDAP_RES_SEARCH_RESULT);
  EXPECT_THAT(types, ElementsAre(LDAP_RES_SEARCH_ENTRY, LDAP_RES_SEARCH_REFERENCE, LDAP_RES_SEARCH_ENTRY,
                                 LDAP_RES_SEARCH_RESULT));
  EXPECT_EQ(total_operations(pool), 1);
}

TEST_F(PoolRequests, ReportEachOperationsCode) {
  const char* const dn = "uid=dee,dc=example,dc=com";
  LdPoolOp* op = nullptr;
  Message result;
  ASSERT_EQ(LdPool_Add(pool_.get(), dn, Change(LDAP_MOD_ADD, "objectClass", "account").list, &op), 0);
  EXPECT_EQ(finish(op, result), 0);
  ASSERT_EQ(LdPool_Modify(pool_.get(), dn, Change(LDAP_MOD_ADD, "l", "Oslo").list, &op), 0);
  EXPECT_EQ(finish(op, result), 0);
  ASSERT_EQ(LdPool_Compare(pool_.get(), dn, "l", "Oslo", &op), 0);
  EXPECT_EQ(finish(op, result), LDAP_COMPARE_TRUE);
  ASSERT_EQ(LdPool_URL_Search(pool_.get(), "ldap:///dc=example,dc=com??sub?(l=Oslo)", 0, &op), 0);
  EXPECT_EQ(finish(op, result), 0);
  EXPECT_THAT(result.uids(), ElementsAre("dee"));
  ASSERT_EQ(LdPool_Delete(pool_.get(), dn, &op), 0);
  EXPECT_EQ(finish(op, result), 0);
  ASSERT_EQ(LdPool_Delete(pool_.get(), dn, &op), 0);
  EXPECT_EQ(finish(op, result), LDAP_NO_SUCH_OBJECT);

  EXPECT_EQ(LdPool_Search(pool_.get(), kBase, LDAP_SCOPE_BASE, "(broken", nullptr, 0, &op),
            DROVANE_LDAP_FILTER_ERROR);
  EXPECT_EQ(op, nullptr);
  EXPECT_EQ(total_operations(pool_), 0);
}

TEST_F(PoolRequests, AreAbandonedOnlyWhilePending) {
  Message result;
  ASSERT_EQ(finish(start_search(pool_).release(), result), 0);
  start_search(pool_).reset();

  // The abandoned search's entries must not turn up in the next one's result.
  EXPECT_EQ(search(pool_, "(uid=bob)", result), 0);
  EXPECT_THAT(result.uids(), ElementsAre("bob"));
  EXPECT_TRUE(eventually([&] { return slapd_.requests(Slapd::Request::kAbandon) == 1; }));
}

TEST(PoolSortControl, AsksTheDirectoryToSortAndReadsItsAnswer) {
  const Slapd slapd(kEntries, {.global_config = "moduleload sssvlv", .database_config = "overlay sssvlv"});
  const Pool pool = make_pool(slapd.port());
  char attribute[] = "cn", rule[] = "caseIgnoreOrderingMatch";
  LDAPSortKey key = {attribute, rule, /*reverseOrder=*/1};
  LDAPSortKey* keys[] = {&key, nullptr};
  LDAPControl* request[2] = {};
  ASSERT_EQ(LdPool_Create_Sort_Control(pool.get(), keys, 1, &request[0]), 0);

  LdPoolOp* started = nullptr;
  ASSERT_EQ(LdPool_Search_Ext(pool.get(), kBase, LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0, request, nullptr,
                              nullptr, 0, &started),
            0);
  const Operation op(started);
  ldap_control_free(request[0]);
  Message result;
  int code = -1;
  ASSERT_EQ(LdPool_Result(op.get(), 1, nullptr, result.out(), &code), LDAP_RES_SEARCH_RESULT);
  EXPECT_THAT(result.uids(), ElementsAre("cy", "bob", "ann"));

  LDAPControl** response = nullptr;
  ASSERT_EQ(LdPool_Parse_Result(op.get(), result.get(), &code, nullptr, nullptr, nullptr, &response, 0), 0);
  int sorted = -1;
  EXPECT_EQ(LdPool_Parse_Sort_Control(op.get(), response, &sorted, nullptr), 0);
  EXPECT_EQ(sorted, 0);
  ldap_controls_free(response);
  EXPECT_EQ(LdPool_Parse_Sort_Control(op.get(), nullptr, &sorted, nullptr), DROVANE_LDAP_CONTROL_NOT_FOUND);
}

}  // namespace
}  // namespace drovane::test
