/*
 * Reads, sorts and takes apart the results of searches, down to the absent attribute, the null
 * message and the null entry. The messages belong to the caller, not to the pool: one test drops
 * its pool before it reads, and another never has one.
 */
#include <strings.h>

#include "pool_fixture.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;
using PoolResults = PoolOnDirectory;

TEST_F(PoolResults, AnAbsentAttributeLeavesNoErrorBehind) {
  Message result;
  ASSERT_EQ(search(pool_, "(uid=ann)", result), 0);
  // What follows must work from the message alone, with the connection it came from gone.
  pool_.reset();
  LDAPMessage* const entry = result.first_entry();

  char** values = nullptr;
  EXPECT_EQ(LdPool_Get_Values(entry, "mail", &values), 0);
  EXPECT_EQ(values, nullptr);
  berval** bytes = nullptr;
  EXPECT_EQ(LdPool_Get_Values_Len(entry, "mail", &bytes), 0);
  EXPECT_EQ(bytes, nullptr);

  Strings names;
  BerElement* cursor = nullptr;
  char* name = nullptr;
  ASSERT_EQ(LdPool_First_Attribute(entry, &cursor, &name), 0);
  while (name) {
    names.push_back(*take_string(name));
    EXPECT_EQ(LdPool_Next_Attribute(entry, cursor, &name), 0);
  }
  // The 0 frees the cursor but not the bytes it walks over, which are the message's.
  ber_free(cursor, 0);
  EXPECT_THAT(names,
              testing::UnorderedElementsAre("objectClass", "cn", "cn;lang-de", "sn", "jpegPhoto", "uid"));
  int count = 0;
  EXPECT_EQ(LdPool_Count_Attributes(entry, &count), 0);
  // A name with an option counts by itself, so cn and cn;lang-de make two of the six.
  EXPECT_EQ(count, 6);

  // The name matches in any case, and the value begins with a zero byte, so it is read by its
  // length.
  ASSERT_EQ(LdPool_Get_Values_Len(entry, "JPEGPHOTO", &bytes), 0);
  EXPECT_EQ(std::string(bytes[0]->bv_val, bytes[0]->bv_len), std::string("\0\1\2", 3));
  ldap_value_free_len(bytes);
}

TEST(PoolResultsWithoutAPool, ANullMessageIsEmptyAndANullEntryAnError) {
  LDAPMessage* entry = nullptr;
  EXPECT_EQ(LdPool_First_Entry(nullptr, &entry), 0);
  int count = -1;
  EXPECT_EQ(LdPool_Count_Entries(nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  char* dn = nullptr;
  EXPECT_EQ(LdPool_Get_DN(nullptr, &dn), DROVANE_LDAP_PARAM_ERROR);
  char** values = nullptr;
  EXPECT_EQ(LdPool_Get_Values(nullptr, "cn", &values), DROVANE_LDAP_PARAM_ERROR);
}

TEST_F(PoolResults, SortByEachAttributeInTurn) {
  // Without keys the order is that of the DNs. By sn alone cy stays ahead of bob, as loaded, since
  // both are Adams; cn as a second key puts bob first. By mail ann comes first, having none.
  const struct {
    std::vector<const char*> keys;
    Strings uids;
  } cases[] = {
      {{}, {"ann", "bob", "cy"}},
      {{"sn", nullptr}, {"cy", "bob", "ann"}},
      {{"sn", "cn", nullptr}, {"bob", "cy", "ann"}},
      {{"mail", nullptr}, {"ann", "bob", "cy"}},
  };
  for (const auto& row : cases) {
    const Operation op = start_search(pool_);
    Message result;
    int code = -1;
    ASSERT_EQ(LdPool_Result(op.get(), 1, nullptr, result.out(), &code), LDAP_RES_SEARCH_RESULT);
    EXPECT_EQ(
        LdPool_MultiSort_Entries(&result.get(), row.keys.empty() ? nullptr : row.keys.data(), strcasecmp), 0);
    EXPECT_EQ(result.uids(), row.uids);
    // The final message is still found behind the entries.
    EXPECT_EQ(LdPool_Parse_Result(op.get(), result.get(), &code, nullptr, nullptr, nullptr, nullptr, 0), 0);
  }

  char b[] = "B", a[] = "a";
  char* values[] = {b, a, nullptr};
  // In byte order B would come before a; this comparison ignores case, so a leads.
  EXPECT_EQ(LdPool_Sort_Values(values, poolobj.sort_strcasecmp), 0);
  EXPECT_THAT(to_strings(values), ElementsAre("a", "B"));
}

}  // namespace
}  // namespace drovane::test
