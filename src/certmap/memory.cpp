// The heap as plug-ins see it, and the growable text.
#include <drovane/ldapu.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/c_memory.h"
#include "base/text.h"

using namespace drovane;

namespace {

constexpr size_t kDefaultTextSize = 1024;
constexpr size_t kTextGrowth = 4096;

}  // namespace

void* ldapu_malloc(size_t size) noexcept { return std::malloc(size); }

void* ldapu_realloc(void* block, size_t size) noexcept { return std::realloc(block, size); }

char* ldapu_strdup(const char* text) noexcept { return text ? strdup(text) : nullptr; }

void ldapu_free(void* block) noexcept { std::free(block); }

void ldapu_free_old(void* block) noexcept { std::free(block); }

int ldapu_strcasecmp(const char* a, const char* b) noexcept { return strcasecmp(or_empty(a), or_empty(b)); }

ldapu_str* ldapu_str_alloc(int size) noexcept {
  const size_t bytes = size < 0 ? kDefaultTextSize : static_cast<size_t>(std::max(size, 1));
  CString data(static_cast<char*>(std::calloc(bytes, 1)));
  auto* text = data ? static_cast<ldapu_str*>(ldapu_malloc(sizeof(ldapu_str))) : nullptr;
  if (text) *text = {data.release(), bytes, 0};
  return text;
}

int ldapu_str_append(ldapu_str* text, const char* piece) noexcept {
  const size_t length = std::strlen(piece);
  if (text->length + length >= text->size) {
    const size_t size = text->size + std::max(kTextGrowth, length + 1);
    auto* data = static_cast<char*>(ldapu_realloc(text->data, size));
    if (!data) return LDAPU_ERR_OUT_OF_MEMORY;
    text->data = data;
    text->size = size;
  }
  std::memcpy(text->data + text->length, piece, length + 1);
  text->length += length;
  return LDAPU_SUCCESS;
}

void ldapu_str_free(ldapu_str* text) noexcept {
  if (text) ldapu_free(text->data);
  ldapu_free(text);
}
