#include <drovane/ldap_codes.h>
#include <drovane/ldapu.h>
#include <gmock/gmock.h>

#include <cstring>

#include "support/c_results.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;

// Also checks the links that lead back.
Strings items(const ldapu_list& list) {
  Strings found;
  const ldapu_list_node* previous = nullptr;
  for (const ldapu_list_node* node = list.head; node; previous = node, node = node->next) {
    EXPECT_EQ(node->prev, previous);
    found.emplace_back(static_cast<const char*>(node->item));
  }
  EXPECT_EQ(list.tail, previous);
  return found;
}

TEST(LdapuList, MovesInOrderAndEmptiesUntilAnItemIsRefused) {
  char a[] = "a", b[] = "b", c[] = "c";
  ldapu_list source{};
  ldapu_list* list;
  ASSERT_EQ(ldapu_list_alloc(&list), LDAPU_SUCCESS);
  ldapu_list_add_info(&source, a);
  ldapu_list_move(&source, list);
  ldapu_list_add_info(&source, b);
  ldapu_list_add_info(&source, c);
  ldapu_list_move(&source, list);
  ldapu_list_move(&source, list);
  ldapu_list_move(nullptr, list);
  EXPECT_THAT(items(source), ElementsAre());
  EXPECT_THAT(items(*list), ElementsAre("a", "b", "c"));

  const auto refuse = [](void* item, void* refused) { return item == refused ? 7 : 0; };
  EXPECT_EQ(ldapu_list_empty(list, refuse, b), 7);
  EXPECT_THAT(items(*list), ElementsAre("b", "c"));
  EXPECT_EQ(ldapu_list_empty(list, nullptr, nullptr), 0);
  EXPECT_THAT(items(*list), ElementsAre());
  ldapu_free(list);
}

TEST(LdapuText, GrowsByPagesOrByThePiece) {
  ldapu_str* text = ldapu_str_alloc(4);
  ldapu_str_append(text, "abc");
  EXPECT_EQ(text->size, 4u);
  ldapu_str_append(text, "d");
  EXPECT_EQ(text->size, 4100u);
  const std::string piece(10000, 'x');
  ldapu_str_append(text, piece.c_str());
  EXPECT_EQ(text->size, 14101u);
  EXPECT_EQ(text->data, "abcd" + piece);
  EXPECT_EQ(text->length, std::strlen(text->data));
  ldapu_str_free(text);
}

TEST(LdapuErrors, KeepTheirOwnTextsApartFromTheDirectorys) {
  EXPECT_STREQ(ldapu_err2string(LDAPU_FAILED), "ldap search didn't find an ldap entry");
  EXPECT_STREQ(ldapu_err2string(DROVANE_LDAP_SERVER_DOWN), "Can't contact LDAP server");
  EXPECT_STREQ(ldapu_err2string(LDAP_NO_SUCH_OBJECT), "No such object");
  EXPECT_STREQ(ldapu_err2string(LDAPU_ERR_NO_SUCH_PROPERTY), "internal error - unknown error code");
}

}  // namespace
}  // namespace drovane::test
