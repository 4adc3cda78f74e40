// Linked lists with one node per language: ValueNode and LangStatus.
#pragma once

#include <cstring>

#include "base/c_memory.h"

namespace drovane::i18n {

template <typename Node>
Node* find_language(Node* head, const char* language) {
  for (Node* node = head; node; node = node->next) {
    if (node->language && std::strcmp(node->language, language) == 0) return node;
  }
  return nullptr;
}

template <typename Node>
Node& find_or_append_language(Node& head, const char* language) {
  if (Node* found = find_language(&head, language)) return *found;
  Node* last = &head;
  while (last->next) last = last->next;
  last->next = allocate_zeroed<Node>().release();
  last->next->language = copy_string(language).release();
  return *last->next;
}

}  // namespace drovane::i18n
