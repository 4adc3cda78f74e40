// Writing the rules: to their file, and as a description for debugging.
#include <cstdio>

#include "base/text.h"
#include "certmap/certificate_name.h"
#include "certmap/rules.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

// The block that reading the record's lines must give, in which an empty text is an absent one.
Block to_block(const ldapu_certinfo& record) {
  const auto unless_empty = [](std::string_view text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  };
  const char* issuer = record.issuer_spelling ? record.issuer_spelling : record.issuer_dn;
  Block block = {record.name, unless_empty(trim_unescaped(or_empty(issuer))), {}};
  for (const ldapu_propval* pair : Items<ldapu_propval>(record.properties)) {
    block.properties.push_back({or_empty(pair->name), unless_empty(or_empty(pair->value))});
  }
  return block;
}

std::string block_text(const Block& block) {
  std::string text = directive_line(kMappingDirective, block.name, block.rest.value_or(""));
  for (const Block::Property& property : block.properties) {
    const std::string value = property.value.value_or("");
    text += property_line(block.name, property.name, value, needs_encoding(property.name, value));
  }
  return text + '\n';
}

// None when the text would not load to the same rules. Names have no encoded form and lines have a limit, so
// the reader itself is asked.
std::optional<std::string> file_text(std::string_view comments) {
  std::string text(comments);
  if (!text.empty() && !text.ends_with('\n')) text += '\n';

  std::vector<Block> blocks;
  for (const ldapu_certinfo* record : rules().all_records()) {
    if (has_line_end(record->name) || has_line_end(or_empty(record->issuer_dn))) return std::nullopt;
    text += block_text(blocks.emplace_back(to_block(*record)));
  }

  std::vector<Block> read_back;
  if (parse_blocks(text, kMappingDirective, read_back) != LDAPU_SUCCESS || read_back != blocks) {
    return std::nullopt;
  }
  return text;
}

const char* or_null_mark(const char* text) { return text ? text : "<NULL>"; }

std::string describe(const ldapu_attrmap& map) {
  if (map.count == 0) return map.present ? "<empty>" : "<absent>";
  std::string text;
  for (const ldapu_attrpair& pair : pairs_of(map)) {
    const AttributeType* type = find_attribute_type(pair.tag);
    text += concat(' ', type ? type->name : "UNKNOWN");
    if (pair.ldap_attribute) text += concat('=', pair.ldap_attribute);
  }
  return text;
}

void print(const ldapu_certinfo& record) {
  std::fprintf(stderr, "Printing cert mapinfo: \"%s\" ...\n", or_null_mark(record.name));
  std::fprintf(stderr, "\tissuerDN = \"%s\"\n", or_null_mark(record.issuer_dn));
  std::fprintf(stderr, "\tParsed dncomps: %s\n", describe(record.dn_components).c_str());
  std::fprintf(stderr, "\tParsed filtercomps: %s\n", describe(record.filter_components).c_str());
  std::fputs(record.properties->head ? "\tPrinting propval pairs: ...\n" : "\tNo propval pairs\n", stderr);
  for (const ldapu_propval* pair : Items<ldapu_propval>(record.properties)) {
    std::fprintf(stderr, "\tprop = \"%s\", \tval = \"%s\"\n", or_null_mark(pair->name),
                 or_null_mark(pair->value));
  }
}

}  // namespace

int ldapu_certinfo_save(const char* path, const char* old_path, const char* temporary_path) noexcept {
  const auto old_text = read_whole_file(or_empty(old_path));
  if (!old_text) return LDAPU_ERR_CANNOT_OPEN_FILE;
  const auto text = file_text(leading_comments(*old_text));
  if (!text) return LDAPU_ERR_WRONG_ARGUMENTS;

  const auto failure = replace_file(or_empty(path), *text, {.temporary_path = or_empty(temporary_path)});
  if (!failure) return LDAPU_SUCCESS;
  return failure->step == ReplaceFailure::Step::kCreate ? LDAPU_ERR_CANNOT_OPEN_FILE
                                                        : LDAPU_ERR_RENAME_FAILED;
}

int ldapu_certmap_conf_print() noexcept {
  if (!rules().default_record()) return LDAPU_ERR_WRONG_ARGUMENTS;
  for (const ldapu_certinfo* record : rules().all_records()) print(*record);
  return LDAPU_SUCCESS;
}
