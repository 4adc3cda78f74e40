// The library's own operations on the lists that it shares with its callers.
#pragma once

#include <drovane/ldapu.h>

#include "base/handle.h"

namespace drovane::certmap {

using PropertyList = Handle<ldapu_list, ldapu_propval_list_free>;

// The items of a list that holds only Ts, for a range-based for. A null list has none.
template <typename T>
class Items {
 public:
  explicit Items(const ldapu_list* list) : head_(list ? list->head : nullptr) {}

  struct Iterator {
    T* operator*() const { return static_cast<T*>(node->item); }
    void operator++() { node = node->next; }
    bool operator==(const Iterator&) const = default;

    const ldapu_list_node* node;
  };
  Iterator begin() const { return {head_}; }
  Iterator end() const { return {nullptr}; }

 private:
  const ldapu_list_node* head_;
};

// The first node whose item satisfies `wanted`, or null.
template <typename T, typename Predicate>
ldapu_list_node* ldapu_list_find_node(const ldapu_list* list, Predicate wanted) {
  ldapu_list_node* node = list ? list->head : nullptr;
  while (node && !wanted(*static_cast<const T*>(node->item))) node = node->next;
  return node;
}

// Unlinks and releases the node, but not its item.
void ldapu_list_remove_node(ldapu_list& list, ldapu_list_node* node);

// Releases a list, which may be null, and gives each item to `Release`.
template <typename T, auto Release>
void ldapu_list_free(ldapu_list* list) {
  for (T* item : Items<T>(list)) Release(item);
  ldapu_list_empty(list, nullptr, nullptr);
  ldapu_free(list);
}

// These end the process when memory runs out.
void append_item(ldapu_list& list, void* item);
void append_property(ldapu_list& list, const char* name, const char* value);
PropertyList ldapu_list_copy(const ldapu_list* properties);

}  // namespace drovane::certmap
