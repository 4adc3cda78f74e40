/*
 * C interface to configuration files made of `directory` blocks; the `_sub` functions take another
 * directive. Reading goes through read_blocks or read_default_block into C++ blocks first, and
 * to_dbinfo turns those into linked C records that the caller releases with the matching free
 * function. Names alone come packed in a single allocation instead. The rest writes directive and
 * property lines, codes values, looks properties up and prints records to stderr.
 */
#include <drovane/dbconf.h>

#include <algorithm>
#include <cstdio>

#include "base/base64.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "certmap/block_file.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

constexpr std::string_view kDirective = "directory";

// Appends in constant time and so keeps file order. `last` is null just when the list is empty,
// and `record->next` must already be null, as nothing here sets it.
template <typename Record>
void link_last(Record*& first, Record*& last, Record* record) {
  (last ? last->next : first) = record;
  last = record;
}

template <typename Record>
void free_chain(Record* record, void (*release)(Record*)) {
  while (record) release(std::exchange(record, record->next));
}

dbconf_dbinfo* to_dbinfo(const Block& block) {
  auto info = allocate_zeroed<dbconf_dbinfo>();
  info->name = copy_string(block.name).release();
  info->url = copy_string_or_null(c_str_or_null(block.rest)).release();
  for (const auto& [name, value] : block.properties) {
    auto property = allocate_zeroed<dbconf_propval>();
    property->name = copy_string(name).release();
    property->value = copy_string_or_null(c_str_or_null(value)).release();
    // The list owns the property from here.
    link_last(info->first_property, info->last_property, property.release());
  }
  return info.release();
}

// One allocation: the pointers, and behind them the names.
char** pack_names(const std::vector<Block>& blocks) {
  // The extra pointer stays null and ends the array. With 8-byte pointers, `a` and `default` need
  // 24 + 2 + 8 = 34 bytes, and the names start at offsets 24 and 26.
  const size_t pointers_size = (blocks.size() + 1) * sizeof(char*);
  size_t size = pointers_size;
  for (const Block& block : blocks) size += block.name.size() + 1;

  char* const memory = allocate_zeroed<char>(size).release();
  auto** const names = reinterpret_cast<char**>(memory);
  char* next = memory + pointers_size;
  for (size_t i = 0; i < blocks.size(); ++i) {
    names[i] = next;
    // The zeroed memory already holds the terminator that `+ 1` steps over.
    next = std::ranges::copy(blocks[i].name, next).out + 1;
  }
  return names;
}

}  // namespace

int dbconf_read_config_file(const char* path, dbconf_confinfo** file) noexcept {
  return dbconf_read_config_file_sub(path, kDirective.data(), kDirective.size(), file);
}

int dbconf_read_config_file_sub(const char* path, const char* directive, int length,
                                dbconf_confinfo** file) noexcept {
  *file = nullptr;
  std::vector<Block> blocks;
  // Records are built only after the whole file has parsed, so a failure leaves `*file` null and
  // nothing to release. `directive` needs no terminator, as its length is passed along.
  if (const int code = read_blocks(path, {directive, static_cast<size_t>(length)}, blocks)) return code;
  *file = allocate_zeroed<dbconf_confinfo>().release();
  for (const Block& block : blocks) link_last((*file)->first, (*file)->last, to_dbinfo(block));
  return LDAPU_SUCCESS;
}

int dbconf_read_default_dbinfo(const char* path, dbconf_dbinfo** block) noexcept {
  return dbconf_read_default_dbinfo_sub(path, kDirective.data(), kDirective.size(), block);
}

int dbconf_read_default_dbinfo_sub(const char* path, const char* directive, int length,
                                   dbconf_dbinfo** block) noexcept {
  Block found;
  // On failure `found` may hold another block or half of one, so it is used only on success.
  const int code = read_default_block(path, {directive, static_cast<size_t>(length)}, found);
  *block = code == LDAPU_SUCCESS ? to_dbinfo(found) : nullptr;
  return code;
}

int dbconf_get_dbnames(const char* path, char*** names, int* count) noexcept {
  std::vector<Block> blocks;
  // A file without blocks is a success: an array with just the null pointer, and a count of 0.
  const int code = read_blocks(path, kDirective, blocks);
  *names = code == LDAPU_SUCCESS ? pack_names(blocks) : nullptr;
  *count = code == LDAPU_SUCCESS ? static_cast<int>(blocks.size()) : 0;
  return code;
}

// One call is enough, as pack_names puts the names into the same allocation as the pointers.
void dbconf_free_dbnames(char** names) noexcept { ldapu_free(names); }

int ldapu_dbinfo_attrval(const dbconf_dbinfo* block, const char* name, char** value) noexcept {
  // The first property of that name in file order wins. One without a value still counts as found.
  const dbconf_propval* property = block ? block->first_property : nullptr;
  while (property && ldapu_strcasecmp(property->name, name) != 0) property = property->next;
  *value = property ? copy_string_or_null(property->value).release() : nullptr;
  return property ? LDAPU_SUCCESS : LDAPU_ERR_NO_SUCH_PROPERTY;
}

int dbconf_output_db_directive(FILE* stream, const char* name, const char* url) noexcept {
  std::fputs(directive_line(kDirective, or_empty(name), or_empty(url)).c_str(), stream);
  return LDAPU_SUCCESS;
}

// Any nonzero `encode` asks for base64, though an empty value is written plain even so.
// needs_encoding isn't consulted; the caller decides.
int dbconf_output_propval(FILE* stream, const char* block_name, const char* name, const char* value,
                          int encode) noexcept {
  std::fputs(property_line(or_empty(block_name), or_empty(name), or_empty(value), encode != 0).c_str(),
             stream);
  return LDAPU_SUCCESS;
}

char* dbconf_encodeval(const char* text) noexcept {
  return copy_string(base64_encode(or_empty(text))).release();
}

char* dbconf_decodeval(const char* text) noexcept {
  // Text that can't be decoded gives an empty string, by way of decode_value.
  return copy_string(decode_value(or_empty(text))).release();
}

void dbconf_free_propval(dbconf_propval* property) noexcept {
  // Leaves `next` alone: free_chain has already read it and walks the list.
  if (!property) return;
  ldapu_free(property->name);
  ldapu_free(property->value);
  ldapu_free(property);
}

void dbconf_free_dbinfo(dbconf_dbinfo* block) noexcept {
  if (!block) return;
  // The properties are reached through the block, so they go before it does.
  free_chain(block->first_property, dbconf_free_propval);
  ldapu_free(block->name);
  ldapu_free(block->url);
  ldapu_free(block);
}

// Releases the whole tree, blocks and their properties included; none of its pointers may be used
// afterwards.
void dbconf_free_confinfo(dbconf_confinfo* file) noexcept {
  if (file) free_chain(file->first, dbconf_free_dbinfo);
  ldapu_free(file);
}

void dbconf_print_propval(const dbconf_propval* property) noexcept {
  if (!property) {
    std::fputs("Null propval\n", stderr);
    return;
  }
  std::fprintf(stderr, "\tprop: \"%s\"\tval: \"%s\"\n", or_empty(property->name), or_empty(property->value));
}

void dbconf_print_dbinfo(const dbconf_dbinfo* block) noexcept {
  if (!block) {
    std::fputs("Null db_info\n", stderr);
    return;
  }
  std::fprintf(stderr, "dbname: \"%s\"\nurl: \t\"%s\"\n", or_empty(block->name), or_empty(block->url));
  for (const auto* property = block->first_property; property; property = property->next) {
    dbconf_print_propval(property);
  }
}

// A file without blocks prints nothing, unlike a null one.
void dbconf_print_confinfo(const dbconf_confinfo* file) noexcept {
  if (!file) {
    std::fputs("Null conf_info\n", stderr);
    return;
  }
  for (const auto* block = file->first; block; block = block->next) dbconf_print_dbinfo(block);
}
