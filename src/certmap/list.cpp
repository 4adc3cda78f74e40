#include "certmap/list.h"

#include "base/c_memory.h"

namespace drovane::certmap {
namespace {

void ldapu_list_add_node(ldapu_list& list, ldapu_list_node* node) {
  node->next = nullptr;
  node->prev = list.tail;
  (list.tail ? list.tail->next : list.head) = node;
  list.tail = node;
}

void put_first(ldapu_list& list, ldapu_list_node* node) {
  node->next = list.head;
  node->prev = nullptr;
  (list.head ? list.head->prev : list.tail) = node;
  list.head = node;
}

CPtr<ldapu_list_node> take_out(ldapu_list& list, ldapu_list_node* node) {
  (node->prev ? node->prev->next : list.head) = node->next;
  (node->next ? node->next->prev : list.tail) = node->prev;
  return CPtr<ldapu_list_node>(node);
}

void free_pair(ldapu_propval* pair) {
  if (!pair) return;
  ldapu_free(pair->name);
  ldapu_free(pair->value);
  ldapu_free(pair);
}

template <typename T>
T* try_allocate() {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

}  // namespace

void ldapu_list_remove_node(ldapu_list& list, ldapu_list_node* node) { take_out(list, node); }

void append_item(ldapu_list& list, void* item) {
  auto node = allocate_zeroed<ldapu_list_node>();
  node->item = item;
  ldapu_list_add_node(list, node.release());
}

void append_property(ldapu_list& list, const char* name, const char* value) {
  auto pair = allocate_zeroed<ldapu_propval>();
  *pair = {copy_string_or_null(name).release(), copy_string_or_null(value).release()};
  append_item(list, pair.release());
}

PropertyList ldapu_list_copy(const ldapu_list* properties) {
  PropertyList copy(allocate_zeroed<ldapu_list>().release());
  for (const auto* pair : Items<ldapu_propval>(properties)) append_property(*copy, pair->name, pair->value);
  return copy;
}

}  // namespace drovane::certmap

using namespace drovane;
using namespace drovane::certmap;

int ldapu_list_alloc(ldapu_list** list) noexcept {
  *list = try_allocate<ldapu_list>();
  return *list ? LDAPU_SUCCESS : LDAPU_ERR_OUT_OF_MEMORY;
}

int ldapu_list_add_info(ldapu_list* list, void* item) noexcept {
  auto* node = try_allocate<ldapu_list_node>();
  if (!node) return LDAPU_ERR_OUT_OF_MEMORY;
  node->item = item;
  ldapu_list_add_node(*list, node);
  return LDAPU_SUCCESS;
}

void ldapu_list_move(ldapu_list* source, ldapu_list* destination) noexcept {
  if (!source || !source->head || source == destination) return;
  source->head->prev = destination->tail;
  (destination->tail ? destination->tail->next : destination->head) = source->head;
  destination->tail = source->tail;
  *source = {};
}

int ldapu_list_empty(ldapu_list* list, int (*release)(void*, void*), void* argument) noexcept {
  if (!list) return LDAPU_SUCCESS;
  for (ldapu_list_node* next = list->head; next;) {
    // The node leaves first, or ldapu_certinfo_free() would find it among the issuers and release it too.
    auto node = take_out(*list, std::exchange(next, next->next));
    if (const int answer = release ? release(node->item, argument) : 0) {
      put_first(*list, node.release());
      return answer;
    }
  }
  return LDAPU_SUCCESS;
}

int ldapu_propval_alloc(const char* name, const char* value, ldapu_propval** pair) noexcept {
  Handle<ldapu_propval, free_pair> made(try_allocate<ldapu_propval>());
  if (made) *made = {ldapu_strdup(name), ldapu_strdup(value)};
  const bool complete = made && (!name || made->name) && (!value || made->value);
  *pair = complete ? made.release() : nullptr;
  return complete ? LDAPU_SUCCESS : LDAPU_ERR_OUT_OF_MEMORY;
}

void ldapu_propval_list_free(ldapu_list* pairs) noexcept { ldapu_list_free<ldapu_propval, free_pair>(pairs); }

ldapu_DNList* ldapu_DNList_alloc() noexcept { return try_allocate<ldapu_DNList>(); }

int ldapu_DNList_add(ldapu_DNList* list, const char* dn) noexcept {
  if (!dn) return LDAPU_ERR_WRONG_ARGUMENTS;
  char* copy = ldapu_strdup(dn);
  const int code = copy ? ldapu_list_add_info(list, copy) : LDAPU_ERR_OUT_OF_MEMORY;
  if (code != LDAPU_SUCCESS) ldapu_free(copy);
  return code;
}

void ldapu_DNList_free(ldapu_DNList* list) noexcept { ldapu_list_free<char, ldapu_free>(list); }
