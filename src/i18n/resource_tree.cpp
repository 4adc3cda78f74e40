// Keys that arrive sorted make the tree as deep as it is large, so nothing here recurses.
#include <drovane/properties.h>

#include <cstring>
#include <vector>

#include "base/c_memory.h"
#include "base/text.h"
#include "i18n/language_list.h"

namespace drovane::i18n {
namespace {

void replace_string(char*& field, const char* text) {
  const CString previous(std::exchange(field, copy_string_or_null(text).release()));
}

CPtr<TreeNode> make_tree_node() {
  auto node = allocate_zeroed<TreeNode>();
  node->values = allocate_zeroed<ValueNode>().release();
  return node;
}

TreeNode& find_or_add_key(TreeNode& root, const char* key) {
  TreeNode* node = &root;
  while (node->key) {
    const int order = std::strcmp(key, node->key);
    if (order == 0) return *node;
    TreeNode*& child = order < 0 ? node->left : node->right;
    if (!child) child = make_tree_node().release();
    node = child;
  }
  node->key = copy_string(key).release();
  // A root that the caller made has no list yet.
  if (!node->values) node->values = allocate_zeroed<ValueNode>().release();
  return *node;
}

const TreeNode* find_key(const TreeNode* node, const char* key) {
  while (node && node->key) {
    const int order = std::strcmp(key, node->key);
    if (order == 0) return node;
    node = order < 0 ? node->left : node->right;
  }
  return nullptr;
}

// Returns the rest of the list, which is now the caller's.
CPtr<ValueNode> clear_value_node(ValueNode& node) {
  std::free(node.language);
  std::free(node.value);
  return CPtr<ValueNode>(std::exchange(node, {}).next);
}

// Hands the node's children over to `orphans`.
void clear_tree_node(TreeNode& node, std::vector<CPtr<TreeNode>>& orphans) {
  if (node.left) orphans.emplace_back(node.left);
  if (node.right) orphans.emplace_back(node.right);
  ValueDestroy(node.values);
  std::free(node.values);
  std::free(node.key);
  std::free(node.default_value);
  node = {};
}

}  // namespace
}  // namespace drovane::i18n

using namespace drovane;
using namespace drovane::i18n;

void ValueAddLanguageItem(ValueNode* head, const char* value, const char* language) noexcept {
  if (!head || is_null_or_empty(language)) return;
  if (!head->language) head->language = copy_string(language).release();
  replace_string(find_or_append_language(*head, language).value, value);
}

const char* ValueSearchItem(const ValueNode* head, const char* language) noexcept {
  const ValueNode* node = language ? find_language(head, language) : nullptr;
  return node ? node->value : nullptr;
}

void ValueDestroy(ValueNode* head) noexcept {
  if (!head) return;
  CPtr<ValueNode> rest = clear_value_node(*head);
  while (rest) rest = clear_value_node(*rest);
}

void TreeAddItem(TreeNode* root, const char* key, const char* value, const char* language) noexcept {
  if (!root || !key) return;
  TreeNode& node = find_or_add_key(*root, key);
  if (language) {
    ValueAddLanguageItem(node.values, value, language);
  } else {
    replace_string(node.default_value, value);
  }
}

const char* TreeSearchItem(const TreeNode* root, const char* key, const char* language) noexcept {
  const TreeNode* node = key ? find_key(root, key) : nullptr;
  if (!node) return nullptr;
  const char* translated = ValueSearchItem(node->values, language);
  return translated ? translated : node->default_value;
}

void TreeDestroy(TreeNode* root) noexcept {
  if (!root) return;
  std::vector<CPtr<TreeNode>> orphans;
  clear_tree_node(*root, orphans);
  while (!orphans.empty()) {
    const CPtr<TreeNode> node = std::move(orphans.back());
    orphans.pop_back();
    clear_tree_node(*node, orphans);
  }
}

ResHash* ResHashCreate(const char* name) noexcept {
  auto hash = allocate_zeroed<ResHash>();
  hash->name = copy_string_or_null(name).release();
  hash->root = make_tree_node().release();
  return hash.release();
}

void ResHashAdd(ResHash* hash, const char* key, const char* value, const char* language) noexcept {
  if (hash) TreeAddItem(hash->root, key, value, language);
}

const char* ResHashSearch(const ResHash* hash, const char* key, const char* language) noexcept {
  return hash ? TreeSearchItem(hash->root, key, language) : nullptr;
}

void ResHashDestroy(ResHash* hash) noexcept {
  if (!hash) return;
  TreeDestroy(hash->root);
  std::free(hash->root);
  std::free(hash->name);
  std::free(hash);
}
