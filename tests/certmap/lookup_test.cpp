#include <drovane/ldapu_lookup.h>
#include <gmock/gmock.h>

#include "certmap/fixtures.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

std::string dn(const std::string& rdn) { return rdn + "," + kBase; }

std::string group(const std::string& name, const std::string& member_rdn, const std::string& more = "") {
  return "dn: " + dn("cn=" + name) + "\nobjectClass: groupOfNames\nmember: " + dn(member_rdn) + "\n" + more +
         "\n";
}

class Lookup : public DirectoryTest {
 protected:
  Lookup() {
    slapd.load(person("uid=ann", "ann", "userPassword: secret\n") + person("uid=a*(n)", "a*(n)") +
               person("uid=loop", "loop") + group("team", "uid=ann") + group("stars", "uid=a*(n)") +
               "dn: cn=staff,dc=example,dc=com\nobjectClass: groupOfUniqueNames\nuniqueMember: " +
               dn("cn=team") + "\n\n" + group("all", "cn=staff") +
               group("ping", "uid=loop", "member: " + dn("cn=pong") + "\n") + group("pong", "cn=ping"));
  }

  // The cn, or the code.
  std::string group_id(const char* user_dn, CERTCertificate* cert, std::string wanted) {
    const auto test = [](void* name, const char* cn, size_t length) -> int {
      return *static_cast<std::string*>(name) == std::string_view(cn, length) ? LDAPU_SUCCESS : LDAPU_FAILED;
    };
    char* cn;
    const int code = ldapu_auth_usercert_groupids(ld, user_dn, cert, &wanted, test, kBase, &cn);
    return take_string(cn).value_or(std::to_string(code));
  }

  const std::string ann = dn("uid=ann");
};

TEST_F(Lookup, FindsExactlyOneEntryAndTakesNamesLiterally) {
  const auto code_of = [this](auto find, auto... arguments) {
    LDAPMessage* result;
    const int code = find(ld, arguments..., &result);
    ldapu_msgfree(ld, result);
    return code;
  };
  EXPECT_EQ(code_of(ldapu_find, nullptr, LDAP_SCOPE_BASE, nullptr, nullptr, 0), LDAPU_SUCCESS);
  EXPECT_EQ(code_of(ldapu_find, kBase, LDAP_SCOPE_SUBTREE, "", nullptr, 0), LDAPU_ERR_MULTIPLE_MATCHES);
  EXPECT_EQ(code_of(ldapu_find, kBase, LDAP_SCOPE_BASE, "(", nullptr, 0), DROVANE_LDAP_FILTER_ERROR);
  EXPECT_EQ(code_of(ldapu_find_uid, "a*(n)", kBase), LDAPU_SUCCESS);
  EXPECT_EQ(code_of(ldapu_find_uid, "an*", kBase), LDAPU_FAILED);
  EXPECT_EQ(code_of(ldapu_find_uid, "ann", "o=missing"), LDAP_NO_SUCH_OBJECT);
  EXPECT_EQ(code_of(ldapu_find_group, "staff", kBase), LDAPU_SUCCESS);
  EXPECT_EQ(code_of(ldapu_find_group, "ann person", kBase), LDAPU_FAILED);

  const int before = searches();
  EXPECT_EQ(code_of(ldapu_find_uid, std::string(1019, 'a').c_str(), kBase), LDAPU_FAILED);
  EXPECT_EQ(code_of(ldapu_find_uid, std::string(1020, 'a').c_str(), kBase), LDAPU_ERR_WRONG_ARGUMENTS);
  EXPECT_EQ(searches(), before + 1);

  slapd.stop();
  EXPECT_EQ(code_of(ldapu_find_uid, "ann", kBase), DROVANE_LDAP_SERVER_DOWN);
}

TEST_F(Lookup, UsesAReplacedFilterWithoutOtherConversions) {
  EXPECT_EQ(ldapu_string_set(LDAPU_STR_COUNT, "x"), LDAPU_ERR_INVALID_STRING_INDEX);
  EXPECT_EQ(ldapu_string_set(LDAPU_STR_FILTER_USER, ""), LDAPU_ERR_INVALID_STRING);
  EXPECT_EQ(ldapu_string_get(-1), nullptr);
  ASSERT_EQ(ldapu_string_set(LDAPU_STR_FILTER_USER, "(|(sn=%n%d%%)(sn=%s)(cn=%s person))"), LDAPU_SUCCESS);
  char* found;
  EXPECT_EQ(ldapu_find_userdn(ld, "%s", kBase, &found), LDAPU_FAILED);
  EXPECT_THAT(slapd.log(), HasSubstr("(|(sn=%n%d%%)(sn=%s)(cn=%s person))"));
  ASSERT_EQ(ldapu_find_userdn(ld, "ann", kBase, &found), LDAPU_SUCCESS);
  EXPECT_EQ(found, ann);
  ldapu_memfree(ld, found);
}

TEST_F(Lookup, FollowsNestedGroupsAndStopsInACircle) {
  EXPECT_EQ(ldapu_auth_uid_groupid(ld, "ann", "team", kBase), LDAPU_SUCCESS);
  EXPECT_EQ(ldapu_auth_userdn_groupid(ld, ann.c_str(), "all", kBase), LDAPU_SUCCESS);
  EXPECT_EQ(ldapu_auth_uid_groupid(ld, "a*(n)", "stars", kBase), LDAPU_SUCCESS);
  EXPECT_EQ(ldapu_auth_uid_groupid(ld, "ann", "stars", kBase), LDAPU_FAILED);
  EXPECT_EQ(ldapu_auth_uid_groupid(ld, "loop", "pong", kBase), LDAPU_SUCCESS);
  EXPECT_EQ(ldapu_auth_uid_groupid(ld, "loop", "all", kBase), LDAPU_ERR_CIRCULAR_GROUPS);
  EXPECT_EQ(ldapu_auth_uid_groupdn(ld, "ann", dn("cn=missing").c_str(), kBase), LDAP_NO_SUCH_OBJECT);
}

TEST_F(Lookup, WalksGroupsToADepthAndHandsOutTheRest) {
  ldapu_DNList* users = ldapu_DNList_alloc();
  ldapu_DNList* pending = ldapu_DNList_alloc();
  ldapu_DNList_add(users, ann.c_str());
  const ldapu_group_compare_fn note = [](LDAP* handle, LDAPMessage* entry, void* seen) -> int {
    char** names = ldapu_get_values(handle, entry, "cn");
    static_cast<Strings*>(seen)->emplace_back(names[0]);
    ldapu_value_free(handle, names);
    return LDAPU_FAILED;
  };
  Strings seen;
  EXPECT_EQ(ldapu_auth_usercert_groups(ld, kBase, users, nullptr, &seen, note, 1, pending), LDAPU_FAILED);
  EXPECT_THAT(seen, ElementsAre("team", "staff"));
  ASSERT_TRUE(pending->head && pending->head == pending->tail);
  EXPECT_EQ(static_cast<char*>(pending->head->item), dn("cn=staff"));
  ldapu_DNList_free(users);
  ldapu_DNList_free(pending);
}

TEST_F(Lookup, NamesAGroupOfTheUserOrTheCertificateUnlessTheNameIsShared) {
  const std::string described = "objectClass: groupOfCertificates\nmemberCertificateDescription:";
  slapd.load(group("eng", "cn=nobody", described + " {ou=Sales\nmemberCertificateDescription: {ou=Eng\n") +
             group("sales", "cn=nobody", described + " {ou=Sales\n") +
             group("nul", "cn=nobody", described + ": ewBvdT1Y\n") + group("makers", "cn=eng") +
             group("impostor", "uid=loop", "cn: team\n"));
  const auto cert = CertificateAuthority().issue({{"OU", "Eng"}, {"CN", "Ann"}}).decode();
  EXPECT_EQ(group_id(nullptr, cert.get(), "eng"), "eng");
  EXPECT_EQ(group_id(nullptr, cert.get(), "makers"), "makers");
  EXPECT_EQ(group_id(nullptr, cert.get(), "sales"), "-1");
  EXPECT_EQ(group_id(nullptr, cert.get(), "nul"), "-1");
  EXPECT_EQ(group_id(ann.c_str(), cert.get(), "all"), "all");
  EXPECT_EQ(group_id(ann.c_str(), nullptr, "eng"), "-1");
  EXPECT_EQ(group_id(dn("uid=a*(n)").c_str(), nullptr, "stars"), "stars");
  EXPECT_EQ(group_id(dn("uid=loop").c_str(), nullptr, "team"), "-1");
}

TEST_F(Lookup, TestsAnEntryAgainstAFilter) {
  EXPECT_EQ(ldapu_auth_uid_attrfilter(ld, "ann", "sn=Person", kBase), LDAPU_SUCCESS);
  EXPECT_EQ(ldapu_auth_uid_attrfilter(ld, "ann", "(!(sn=Person))", kBase), LDAPU_FAILED);
  EXPECT_EQ(ldapu_auth_uid_attrfilter(ld, "an*", "(sn=Person)", kBase), LDAPU_FAILED);
  EXPECT_EQ(ldapu_auth_userdn_attrfilter(ld, ann.c_str(), "uid=ann"), LDAPU_SUCCESS);
  EXPECT_EQ(ldapu_auth_userdn_attrfilter(ld, ann.c_str(), "uid=loop"), LDAPU_FAILED);
}

TEST_F(Lookup, ChecksAPasswordButNeverBindsAnonymously) {
  const int before = slapd.requests(Slapd::Request::kBind);
  EXPECT_EQ(ldapu_auth_uid_password(ld, "ann", "", kBase), LDAP_INVALID_CREDENTIALS);
  EXPECT_EQ(ldapu_auth_userdn_password(ld, "", "secret"), LDAP_INVALID_CREDENTIALS);
  EXPECT_EQ(slapd.requests(Slapd::Request::kBind), before);
  EXPECT_EQ(ldapu_auth_uid_password(ld, "ann", "secret", kBase), LDAP_SUCCESS);
  EXPECT_EQ(ldapu_auth_uid_password(ld, "ann", "wrong", kBase), LDAP_INVALID_CREDENTIALS);
  slapd.stop();
  EXPECT_EQ(ldapu_auth_userdn_password(ld, ann.c_str(), "secret"), DROVANE_LDAP_SERVER_DOWN);
}

TEST(FunctionTable, GivesFixedAnswersForEmptySlotsAndNeverPassesOnLibldapsCodes) {
  ldapu_VTable table{};
  ldapu_VTable_set(&table);
  ldapu_VTable_set(nullptr);
  LDAPMessage* result;
  EXPECT_EQ(ldapu_init("localhost", 389), nullptr);
  EXPECT_EQ(ldapu_simple_bind_s(nullptr, "", ""), DROVANE_LDAP_LOCAL_ERROR);
  EXPECT_EQ(ldapu_find_uid(nullptr, "ann", kBase, &result), DROVANE_LDAP_LOCAL_ERROR);
  EXPECT_EQ(ldapu_get_values(nullptr, nullptr, "cn"), nullptr);
  EXPECT_EQ(ldapu_get_values_len(nullptr, nullptr, "cn"), nullptr);

  table.search_s = [](auto, auto, auto, auto, auto, auto, auto) { return LDAP_SERVER_DOWN; };
  ldapu_VTable_set(&table);
  EXPECT_EQ(ldapu_find_uid(nullptr, "ann", kBase, &result), DROVANE_LDAP_SERVER_DOWN);
}

TEST(FunctionTable, MakesEachKindOfValuesFromTheOther) {
  static char text[] = "abcd";
  static berval value = {2, text};
  static berval* binary_values[] = {&value, nullptr};
  static char* strings[] = {text, nullptr};

  ldapu_VTable table{};
  table.get_values_len = [](auto, auto, auto) -> berval** { return binary_values; };
  ldapu_VTable_set(&table);
  char** as_strings = ldapu_get_values(nullptr, nullptr, "cn");
  EXPECT_THAT(to_strings(as_strings), ElementsAre("ab"));
  ldapu_value_free(nullptr, as_strings);

  table = {};
  table.get_values = [](auto, auto, auto) -> char** { return strings; };
  ldapu_VTable_set(&table);
  berval** as_binary = ldapu_get_values_len(nullptr, nullptr, "cn");
  EXPECT_EQ(std::string_view(as_binary[0]->bv_val, as_binary[0]->bv_len), "abcd");
  EXPECT_EQ(as_binary[1], nullptr);
  ldapu_value_free_len(nullptr, as_binary);
}

}  // namespace
}  // namespace drovane::test
