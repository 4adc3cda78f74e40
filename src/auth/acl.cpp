/*
 * Reads and edits access lists held as text, in which each entry is an identifier, a TAB, rights
 * letters and a TAB. Questions and edits alike walk the list with take_entry() and work on rights
 * as a bit mask, which becomes letters again when written. A leading "-" marks an entry that
 * withholds rights. Text after the last complete entry is ignored, and an edit drops it.
 */
#include <drovane/acl.h>

#include <array>
#include <optional>
#include <string>

#include "auth/identity.h"
#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"

namespace drovane::auth {
namespace {

// In the order of their bits.
constexpr std::string_view kRightLetters = "lrswipcda0123456789";
// Ties the letters to the public constants: 19 letters need the mask 2^19 - 1 and a buffer of 20
// with the final NUL.
static_assert(ACL_ALL == (1 << kRightLetters.size()) - 1 && ACL_RIGHTS_SIZE == kRightLetters.size() + 1);

// Unknown characters are skipped, which take_entry() relies on for the TABs. Order and repeats do
// not matter: "sl" and "lsl" both give 4 + 1 = 5.
int parse_rights(std::string_view letters) {
  int mask = 0;
  for (const char letter : letters) {
    const size_t bit = kRightLetters.find(letter);
    if (bit != std::string_view::npos) mask |= 1 << bit;
  }
  return mask;
}

// Bits beyond the letters are dropped, so the inverted masks from acl_modify() can be written as
// they are.
std::string format_rights(int mask) {
  std::string letters;
  for (size_t bit = 0; bit < kRightLetters.size(); ++bit) {
    if (mask & (1 << bit)) letters += kRightLetters[bit];
  }
  return letters;
}

// The views point into the caller's list, which must stay unchanged while an entry is in use.
struct AclEntry {
  std::string_view text;        // with both TABs
  std::string_view identifier;  // with its "-"
  int rights;

  bool negative() const { return identifier.starts_with('-'); }
};

// Takes the first entry off `acl`; none when no complete one is left.
std::optional<AclEntry> take_entry(std::string_view& acl) {
  const size_t first_tab = acl.find('\t');
  if (first_tab == std::string_view::npos) return std::nullopt;
  const size_t second_tab = acl.find('\t', first_tab + 1);
  if (second_tab == std::string_view::npos) return std::nullopt;

  // In "anyone\tlr\t" the TABs are at 6 and 9, so the entry takes 10 characters and the next one
  // starts right after.
  const std::string_view text = acl.substr(0, second_tab + 1);
  acl.remove_prefix(text.size());
  return AclEntry{text, text.substr(0, first_tab), parse_rights(text.substr(first_tab))};
}

// The complete entries of an ACL around the first one for an identifier, which may be absent.
struct EditPoint {
  std::string before;
  int rights = 0;
  std::string after;
};

// Later entries for the same identifier stay untouched in `after`. Without a match everything
// lands in `before`, so a new entry goes to the end.
EditPoint find_edit_point(std::string_view acl, std::string_view identifier) {
  EditPoint point;
  bool found = false;
  while (const std::optional<AclEntry> entry = take_entry(acl)) {
    if (!found && entry->identifier == identifier) {
      found = true;
      point.rights = entry->rights;
    } else {
      (found ? point.after : point.before) += entry->text;
    }
  }
  return point;
}

// With 7 present and 2 given, adding yields 7, removing 5, and any other mode 2.
int combine_rights(int mode, int present, int given) {
  switch (mode) {
    case ACL_MODE_ADD: return present | given;
    case ACL_MODE_REMOVE: return present & ~given;
    default: return given;
  }
}

void edit(char*& acl, std::string_view identifier, int mode, int given) {
  const EditPoint point = find_edit_point(acl, identifier);
  const std::string rights = format_rights(combine_rights(mode, point.rights, given));
  // An entry without rights is left out. What remains is no longer than the old text, so it fits
  // in the same memory.
  if (rights.empty()) {
    copy_to_buffer(point.before + point.after, {acl, std::string_view(acl).size() + 1});
    return;
  }
  // Owns the old text from here and frees it on return; `point` holds copies.
  const CString replaced(acl);
  acl = copy_string(concat(point.before, identifier, '\t', rights, '\t', point.after)).release();
}

}  // namespace
}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

int acl_strtomask(const char* rights) noexcept {
  DROVANE_ASSERT(rights);
  return parse_rights(rights);
}

char* acl_masktostr(int mask, char* buffer) noexcept {
  DROVANE_ASSERT(buffer);
  copy_to_buffer(format_rights(mask), {buffer, ACL_RIGHTS_SIZE});
  return buffer;
}

// Withheld rights win wherever they stand in the list: 7 granted and 2 withheld leave 5.
int acl_myrights(const auth_state* state, const char* acl) noexcept {
  DROVANE_ASSERT(acl);
  int granted = 0;
  int withheld = 0;
  std::string_view rest = acl;
  while (const std::optional<AclEntry> entry = take_entry(rest)) {
    if (match_identifier(state, entry->identifier.substr(entry->negative() ? 1 : 0)) != AUTH_MATCH_NONE) {
      (entry->negative() ? withheld : granted) |= entry->rights;
    }
  }
  return granted & ~withheld;
}

// Entries that withhold rights are passed over, so they do not cancel a lookup right granted to
// somebody else.
int acl_isshared(const char* acl, const char* owner) noexcept {
  DROVANE_ASSERT(acl && owner);
  std::string_view rest = acl;
  while (const std::optional<AclEntry> entry = take_entry(rest)) {
    if (!entry->negative() && entry->identifier != owner && (entry->rights & ACL_LOOKUP)) return 1;
  }
  return 0;
}

// May replace `*acl`, so pointers into the old text must not be kept. Returns -1, with the list
// unchanged, when the identifier has no canonical form.
int acl_modify(char** acl, const char* identifier, int mode, int rights, AclRightsProc adjust,
               void* argument) noexcept {
  DROVANE_ASSERT(acl && *acl && identifier);
  const bool negative = *identifier == '-';
  std::array<char, AUTH_CANON_SZ> buffer;
  const char* canonical = auth_canonifyid(negative ? identifier + 1 : identifier, buffer.data());
  if (!canonical) return -1;

  // `adjust` sees the rights that a negative entry leaves, not those it withholds. If 3 is
  // withheld it gets ~3; should it add bit 1, ~2 comes back and only 2 stays withheld.
  if (adjust) rights = negative ? ~adjust(argument, canonical, ~rights) : adjust(argument, canonical, rights);
  edit(*acl, concat(negative ? "-" : "", canonical), mode, rights);
  return 0;
}

// Setting no rights deletes the entry, unless `adjust` puts some back.
int acl_remove(char** acl, const char* identifier, AclRightsProc adjust, void* argument) noexcept {
  return acl_modify(acl, identifier, ACL_MODE_SET, 0, adjust, argument);
}
