#include <drovane/strings.h>

#include <cstring>

#include "base/text.h"

using namespace drovane;

char* str_skipspaces(const char* text) noexcept {
  while (is_blank(*text)) ++text;
  return *text ? const_cast<char*>(text) : nullptr;
}

char* str_skipnonspaces(const char* text) noexcept { return const_cast<char*>(std::strpbrk(text, " \t")); }

char* str_trim(char* text) noexcept {
  while (is_blank(*text)) ++text;
  if (*text == '"') ++text;

  char* end = text + std::strlen(text);
  while (end > text && is_blank(end[-1])) *--end = '\0';
  if (end > text && end[-1] == '"') end[-1] = '\0';
  return text;
}

char* str_toupper(char* text) noexcept {
  for (char* p = text; *p; ++p) *p = to_upper(*p);
  return text;
}
