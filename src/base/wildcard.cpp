/*
 * Matches text against shell-style patterns and rates how specific the match is. DoMatch walks
 * text and pattern together, has match_element judge one character at a time, and goes back to the
 * last star when a step fails. A match scores at least 1, since counting starts there, and
 * literals add more than classes; wildmat folds both kinds of failure into 0.
 */
#include <drovane/wildmat.h>

#include <cstring>

namespace drovane {
namespace {

constexpr int kMismatch = 0;
constexpr int kTextRanOut = -1;
constexpr int kLiteralScore = 2;
constexpr int kClassScore = 1;

// How one pattern element fared against one character.
struct Step {
  bool matched;
  int score;
  const char* next;
};

// Compares as signed bytes whatever the platform's plain char is, so bytes from 0x80 up sort below
// ASCII.
bool in_range(char c, char first, char last) {
  const auto value = static_cast<signed char>(c);
  return value >= static_cast<signed char>(first) && value <= static_cast<signed char>(last);
}

// `members` follows the opening bracket.
Step match_class(char c, const char* members) {
  const bool negated = *members == '^';
  if (negated) ++members;
  const bool leading_literal = (*members == ']' || *members == '-') && *members == c;

  bool member = leading_literal;
  const char* p = members;
  // A `]` in first place is a member, not the end: `[]a]` holds `]` and `a`.
  while (*p && (*p != ']' || p == members)) {
    const bool range = p[1] == '-' && p[2] && p[2] != ']';
    member |= range ? in_range(c, p[0], p[2]) : c == *p;
    p += range ? 3 : 1;
  }
  return {member != negated, leading_literal ? kLiteralScore : kClassScore, *p ? p + 1 : p};
}

Step match_element(char c, const char* pattern) {
  switch (*pattern) {
    case '\0': return {false, 0, pattern};
    case '?': return {true, 0, pattern + 1};
    case '[': return match_class(c, pattern + 1);
    case '\\': return {c == pattern[1], kLiteralScore, pattern + 2};
    default: return {c == *pattern, kLiteralScore, pattern + 1};
  }
}

struct Position {
  const char* text;
  const char* pattern;
  int score;
};

}  // namespace
}  // namespace drovane

using namespace drovane;

int DoMatch(const char* text, const char* pattern) noexcept {
  Position at{text, pattern, 1};
  // Only the latest star ever needs to take more text, so no pattern costs stack or exponential time.
  Position after_star{};
  for (;;) {
    if (*at.pattern == '*') {
      at.pattern += std::strspn(at.pattern, "*");
      if (!*at.pattern) return at.score;
      // Keeps the score as well, so a retry drops what the failed attempt earned: `*ab` on `aab`
      // falls back from 3 to 1 and ends at 5.
      after_star = at;
    }
    // No retry here: a star that took more would leave even less text.
    if (!*at.text) return *at.pattern ? kTextRanOut : at.score;

    if (const Step step = match_element(*at.text, at.pattern); step.matched) {
      at = {at.text + 1, step.next, at.score + step.score};
    } else if (after_star.text) {
      ++after_star.text;
      at = after_star;
    } else {
      return kMismatch;
    }
  }
}

int wildmat(const char* text, const char* pattern) noexcept {
  const int score = DoMatch(text, pattern);
  return score > 0 ? score : 0;
}

int iswildpat(const char* text) noexcept { return std::strpbrk(text, "*?[]\\^") != nullptr; }
