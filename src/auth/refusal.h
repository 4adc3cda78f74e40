#pragma once

#include <drovane/errors.h>

#include <utility>
#include <variant>

#include "domain/domain.h"

namespace drovane::auth {

// Why a verification or a look-up fails.
struct Refusal {
  int code;  // a VERIFYPASS_ code or an LDAP result code
  PRLanguageCode language = PR_LANGUAGE_I_DEFAULT;

  bool is_ldap_result() const { return code >= 0; }

  // Lasts as long as the process.
  const char* text() const;

  // For the C interface: stores the text and returns `result`.
  int report(const char** error_text, int result) const {
    *error_text = text();
    return result;
  }
};

// For a look-up of a domain that failed().
Refusal domain_failure(const domain::Located& located);

// For a bind that did not succeed.
Refusal bind_failure(int ldap_code, PRLanguageCode language = PR_LANGUAGE_I_DEFAULT);

// A T, or the reason why there is none.
template <typename T>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : state_(std::move(value)) {}
  Outcome(Refusal refusal) : state_(refusal) {}

  explicit operator bool() const { return std::holds_alternative<T>(state_); }
  T& operator*() { return std::get<T>(state_); }
  T* operator->() { return &**this; }
  Refusal refusal() const { return std::get<Refusal>(state_); }

 private:
  std::variant<T, Refusal> state_;
};

// The entry of a search for one user that ended with LDAP_SUCCESS.
Outcome<LDAPMessage*> only_entry(LDAPMessage* result, PRLanguageCode language = PR_LANGUAGE_I_DEFAULT);

}  // namespace drovane::auth
