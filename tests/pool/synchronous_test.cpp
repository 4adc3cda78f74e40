/*
 * Runs blocking searches and changes through a pool and checks their codes, their results and what
 * they cost in binds. Some tests freeze the directory to see how long a call waits, then thaw it
 * so the answer can arrive. Others compare bind counts before and after: the pool connects at its
 * first request, so one more bind means that one connection did all the work. The last ones read
 * attribute lists and call through the pool's table of functions.
 */
#include <climits>
#include <future>

#include "pool_fixture.h"
#include "support/hostile_ldap_server.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::UnorderedElementsAre;
using PoolOperations = PoolOnDirectory;

TEST_F(PoolOperations, WithAZeroTimeOutLookOnceAndThenTimeOut) {
  // Opens four connections while the directory can still answer, since a bind could not complete
  // once it is frozen.
  fill(pool_, 4);
  slapd_.freeze();
  const timeval zero = {0, 0};
  const std::string url = "ldap:///" + std::string(kBase) + "??sub?" + kPeople;
  Message result;
  EXPECT_EQ(
      LdPool_Search_ST(pool_.get(), kBase, LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0, &zero, result.out()),
      DROVANE_LDAP_TIMEOUT);
  EXPECT_EQ(LdPool_URL_Search_ST(pool_.get(), url.c_str(), 0, &zero, result.out()), DROVANE_LDAP_TIMEOUT);

  LdPoolOp* started = nullptr;
  // Starting a search does not wait for its answer, so the zero does not fail it here; the answer
  // is collected once the directory runs again.
  ASSERT_EQ(LdPool_Search_Ext(pool_.get(), kBase, LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0, nullptr, nullptr,
                              &zero, LDPOOL_DEFAULT, &started),
            0);
  const Operation op(started);
  slapd_.thaw();
  int code = -1;
  EXPECT_EQ(LdPool_Result(op.get(), 1, nullptr, result.out(), &code), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(code, 0);
  EXPECT_THAT(result.uids(), SizeIs(3));
}

// libldap waits in milliseconds that an int holds; a longer time-out must still be waited out in full.
TEST_F(PoolOperations, WithATimeOutOfWeeksWaitForAFrozenDirectory) {
  fill(pool_, 1);
  slapd_.freeze();
  // Cut to 32 bits, 4294968000 ms would be 704 ms, since 2^32 is 4294967296.
  constexpr timeval kLong = {.tv_sec = 4294968, .tv_usec = 0};  // just over 2^32 milliseconds
  Message result;
  std::future<int> search = std::async(std::launch::async, [&] {
    return LdPool_Search_ST(pool_.get(), kBase, LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0, &kLong,
                            result.out());
  });
  LdPoolOp* started = nullptr;
  ASSERT_EQ(LdPool_Search_Ext(pool_.get(), kBase, LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0, nullptr, nullptr,
                              nullptr, LDPOOL_DEFAULT, &started),
            0);
  const Operation op(started);
  Message collected;
  int code = -1;
  std::future<int> collect = std::async(
      std::launch::async, [&] { return LdPool_Result(op.get(), 1, &kLong, collected.out(), &code); });
  // Three seconds are well beyond the 704 ms that a truncated time-out would last. The second
  // check needs no wait of its own, as both calls have been pending through these seconds.
  EXPECT_EQ(search.wait_for(std::chrono::seconds(3)), std::future_status::timeout);
  EXPECT_EQ(collect.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Must come before get(), which would otherwise block along with the calls.
  slapd_.thaw();
  EXPECT_EQ(search.get(), 0);
  EXPECT_THAT(result.uids(), SizeIs(3));
  EXPECT_EQ(collect.get(), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(code, 0);
  EXPECT_THAT(collected.uids(), SizeIs(3));
}

// A negative limit is none, as 0 is, and no limit is too large to pass on.
TEST(PoolLimits, NegativeOrHugeSearchAsUsual) {
  const Slapd slapd(kEntries);
  // INT_MAX seconds overflow an int when turned into milliseconds, yet the search must still bring
  // back all three entries.
  const PoolOptions cases[] = {{.time_limit = -5}, {.time_limit = INT_MAX}, {.size_limit = -5}};
  for (const PoolOptions& options : cases) {
    SCOPED_TRACE(testing::Message() << options.time_limit << " s, " << options.size_limit << " entries");
    const Pool pool = make_pool(slapd.port(), options);
    Message result;
    EXPECT_EQ(LdPool_Search_S(pool.get(), kBase, LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0, result.out()), 0);
    EXPECT_THAT(result.uids(), SizeIs(3));
  }
}

TEST(PoolAnswers, ANegativeResultCodeIsAProtocolErrorAndNoLostConnection) {
  const HostileLdapServer server(HostileLdapServer::Mode::kNegative);
  const Pool pool = make_pool(server.port());
  EXPECT_EQ(search(pool), LDAP_PROTOCOL_ERROR);
  EXPECT_EQ(search(pool), LDAP_PROTOCOL_ERROR);
  // libldap's own errors are negative, so such a code from the server could pass for a lost
  // connection. Two searches over one bind show that the connection was kept.
  EXPECT_EQ(server.count("bind"), 1);
  EXPECT_EQ(server.count("search"), 2);
}

TEST_F(PoolOperations, KeepAResultOnlyForSuccessAndTheSizeLimit) {
  Message result;
  EXPECT_EQ(search(pool_, "(sn=Adams)", result), 0);
  EXPECT_THAT(result.uids(), UnorderedElementsAre("bob", "cy"));

  // out() empties the result before each call, so a null afterwards means that the failed search
  // stored nothing.
  EXPECT_EQ(search(pool_, kPeople, result, "ou=missing,dc=example,dc=com"), LDAP_NO_SUCH_OBJECT);
  EXPECT_EQ(result.get(), nullptr);
  EXPECT_EQ(search(pool_, "(broken", result), DROVANE_LDAP_FILTER_ERROR);
  EXPECT_EQ(result.get(), nullptr);

  // The first limit is the pool's, the next one the call's own, and both keep the entries that
  // arrived before the limit.
  EXPECT_EQ(search(make_pool(slapd_.port(), {.size_limit = 2}), kPeople, result), LDAP_SIZELIMIT_EXCEEDED);
  EXPECT_THAT(result.uids(), SizeIs(2));
  EXPECT_EQ(LdPool_Search_Ext_S(pool_.get(), kBase, LDAP_SCOPE_ONELEVEL, kPeople, nullptr, 0, nullptr,
                                nullptr, nullptr, 1, result.out()),
            LDAP_SIZELIMIT_EXCEEDED);
  EXPECT_THAT(result.uids(), SizeIs(1));
}

TEST_F(PoolOperations, AddModifyCompareRenameAndDeleteOnOneConnection) {
  const int binds = slapd_.requests(Slapd::Request::kBind);
  const char* const dn = "uid=dee,dc=example,dc=com";
  const char* const renamed = "uid=di,dc=example,dc=com";
  Change account(LDAP_MOD_ADD, "objectClass", "account");
  EXPECT_EQ(LdPool_Add_S(pool_.get(), dn, account.list), 0);
  EXPECT_EQ(LdPool_Add_S(pool_.get(), dn, account.list), LDAP_ALREADY_EXISTS);
  EXPECT_EQ(LdPool_Modify_S(pool_.get(), dn, Change(LDAP_MOD_REPLACE, "l", "Oslo").list), 0);
  // The last argument drops the old name, so comparing uid with dee is false below.
  EXPECT_EQ(LdPool_ModRDN2_S(pool_.get(), dn, "uid=di", 1), 0);
  EXPECT_EQ(LdPool_Compare_S(pool_.get(), renamed, "l", "Oslo"), LDAP_COMPARE_TRUE);
  EXPECT_EQ(LdPool_Compare_S(pool_.get(), renamed, "uid", "dee"), LDAP_COMPARE_FALSE);
  EXPECT_EQ(LdPool_Delete_S(pool_.get(), renamed), 0);
  EXPECT_EQ(LdPool_Delete_S(pool_.get(), renamed), LDAP_NO_SUCH_OBJECT);

  EXPECT_EQ(slapd_.requests(Slapd::Request::kBind), binds + 1);
  EXPECT_EQ(total_operations(pool_), 0);
}

TEST_F(PoolOperations, SearchTheServerThatAUrlNames) {
  const Slapd open("dn: o=other\nobjectClass: organization\n\ndn: uid=zed,o=other\nobjectClass: account\n",
                   {.suffixes = {"o=other"}, .access = "access to * by anonymous read"});
  const int binds_elsewhere = open.requests(Slapd::Request::kBind);
  const int binds = slapd_.requests(Slapd::Request::kBind);
  const ReservedPort refusing;
  // Without a scope a URL names one entry. With cn as its only attribute the entry is found but
  // has no uid, so the list is empty. %79 is y, which makes the filter cn=Cy. The exclamation mark
  // makes an extension critical, so an unknown one is refused.
  const struct {
    std::string url;
    int code;
    Strings uids;
  } cases[] = {
      {"ldap:///dc=example,dc=com?uid?sub?(sn=Baker)", 0, {"ann"}},
      {"ldap:///uid=bob,dc=example,dc=com", 0, {"bob"}},
      {"ldap:///uid=bob,dc=example,dc=com?cn", 0, {}},
      {slapd_.url() + "/dc=example,dc=com??one?(cn=C%79)", 0, {"cy"}},
      {open.url() + "/o=other??one", 0, {"zed"}},
      {"ldap://127.0.0.1:" + std::to_string(refusing.number()) + "/", DROVANE_LDAP_SERVER_DOWN, {}},
      {"ldap:///ou=missing,dc=example,dc=com", LDAP_NO_SUCH_OBJECT, {}},
      {"ldaps:///dc=example,dc=com", DROVANE_LDAP_NOT_SUPPORTED, {}},
      {"ldap:///dc=example,dc=com??one?(o=*)?!x-unknown", DROVANE_LDAP_NOT_SUPPORTED, {}},
      {"http://example.com/", DROVANE_LDAP_PARAM_ERROR, {}},
  };
  for (const auto& row : cases) {
    Message result;
    EXPECT_EQ(LdPool_URL_Search_S(pool_.get(), row.url.c_str(), 0, result.out()), row.code) << row.url;
    EXPECT_EQ(result.uids(), row.uids) << row.url;
  }
  // No bind went to the other server, so the pool's credentials stayed with their own.
  EXPECT_EQ(open.requests(Slapd::Request::kBind), binds_elsewhere);
  EXPECT_EQ(slapd_.requests(Slapd::Request::kBind), binds + 1);
}

TEST_F(PoolOperations, SendBinaryValuesWhole) {
  char bytes[] = {'a', '\0', 'b'};
  berval value = {sizeof bytes, bytes};
  berval* values[] = {&value, nullptr};
  Change change(LDAP_MOD_REPLACE | LDAP_MOD_BVALUES, "jpegPhoto", nullptr);
  // Shares its storage with mod_values, so this replaces the list set by the constructor.
  // LDAP_MOD_BVALUES tells the library to read lengths, which carry the zero byte.
  change.record.mod_bvalues = values;
  ASSERT_EQ(LdPool_Modify_S(pool_.get(), kAnn, change.list), 0);

  Message result;
  ASSERT_EQ(search(pool_, "(uid=ann)", result), 0);
  berval** stored = nullptr;
  ASSERT_EQ(LdPool_Get_Values_Len(result.first_entry(), "jpegPhoto", &stored), 0);
  EXPECT_EQ(std::string(stored[0]->bv_val, stored[0]->bv_len), std::string(bytes, sizeof bytes));
  ldap_value_free_len(stored);
}

std::vector<Strings> take_lists(char*** vals) {
  std::vector<Strings> lists;
  // The first null list ends the walk, so an attribute that is absent must appear as an empty list
  // and not as null.
  for (char*** list = vals; list && *list; ++list) lists.push_back(to_strings(*list));
  LdPool_AttrVals_Free(vals);
  return lists;
}

TEST_F(PoolOperations, GiveTheRequestedAttributesOfTheFirstEntry) {
  // sn is asked for twice and gets its values once, in the first place. CN matches cn only where
  // exact is false.
  const char* const wanted[] = {"mail", "CN", "sn", "sn", nullptr};
  const struct {
    const char* base;
    const char* filter;
    bool exact;
    int code;
    // Counts the matching entries, while the lists come from the first: for Adams it is 2, with
    // the values of cy. A match with none of the attributes still gives four empty lists, and no
    // match gives null.
    int count;
    std::vector<Strings> lists;
  } cases[] = {
      {kBase, "(uid=ann)", false, 0, 1, {{}, {"Ann", "Annie"}, {"Baker"}, {}}},
      {kBase, "(uid=ann)", true, 0, 1, {{}, {}, {"Baker"}, {}}},
      {kBase, "(sn=Adams)", false, 0, 2, {{"cy@example.com"}, {"Cy"}, {"Adams"}, {}}},
      {kBase, "(dc=example)", false, 0, 1, {{}, {}, {}, {}}},
      {kBase, "(uid=nobody)", false, 0, 0, {}},
      {"o=missing", kPeople, false, LDAP_NO_SUCH_OBJECT, 0, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.filter);
    int count = -1;
    char*** vals = nullptr;
    char* dn = nullptr;
    EXPECT_EQ(LdPool_GetAttrVals_S(pool_.get(), row.base, LDAP_SCOPE_SUBTREE, row.filter, wanted, row.exact,
                                   &count, &vals, &dn),
              row.code);
    EXPECT_EQ(count, row.count);
    EXPECT_EQ(vals != nullptr, row.count > 0);
    EXPECT_EQ(take_lists(vals), row.lists);
    EXPECT_EQ(take_string(dn).has_value(), row.count > 0);
  }
}

TEST_F(PoolOperations, GiveTaggedAttributesWithTheirNames) {
  const char* const wanted[] = {"cn", "mail", nullptr};
  char*** vals = nullptr;
  char** names = nullptr;
  char* dn = nullptr;
  ASSERT_EQ(LdPool_GetAttrVals_WithTags_S(pool_.get(), kBase, LDAP_SCOPE_SUBTREE, "(uid=ann)", wanted, 0,
                                          nullptr, &vals, &names, &dn),
            0);
  // The names run beside the lists: cn matches the plain name and cn;lang-de, and mail, which the
  // entry lacks, is left out.
  EXPECT_THAT(take_strings(names), ElementsAre("cn", "cn;lang-de"));
  EXPECT_THAT(take_lists(vals), ElementsAre(Strings{"Ann", "Annie"}, Strings{"Anna"}));
  EXPECT_EQ(take_string(dn), kAnn);
}

TEST_F(PoolOperations, AreReachableThroughThePoolsTable) {
  // The build stops here when the table gains or loses an entry.
  static_assert(sizeof(LdPoolFns) == 45 * sizeof(void*));
  const LdPoolFns& table = *pool_->fns;
  Message result;
  ASSERT_EQ(table.search_st(pool_.get(), pool_->basedn, LDAP_SCOPE_SUBTREE, "(uid=x)", nullptr, 0, nullptr,
                            result.out()),
            0);
  EXPECT_THAT(result.uids(), IsEmpty());
  EXPECT_STREQ(table.err2string(DROVANE_LDAP_SERVER_DOWN), "Can't contact LDAP server");
  EXPECT_STREQ(table.err2string(LDAP_BUSY), "DSA is busy");
}

}  // namespace
}  // namespace drovane::test
