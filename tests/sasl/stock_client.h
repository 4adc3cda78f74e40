/*
 * Turns the library's client calls into one start() and then one step() for each decoded
 * challenge. Both go through answering(), which repeats a call while the library asks for
 * credentials and throws on an error code. Base64 and the transport are left to the caller.
 */
#pragma once

#include <sasl/sasl.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace drovane::test {

struct Credentials {
  std::string mechanism;
  std::string login;
  std::string password;
  // If empty, the user acts as itself.
  std::string acting_as = "";
};

// The SASL library's own client side of one exchange.
class SaslClient {
 public:
  explicit SaslClient(Credentials credentials) : credentials_(std::move(credentials)) {
    // Entries without a function make the library ask through interactions.
    static constexpr sasl_callback_t kAsk[] = {{SASL_CB_USER, nullptr, nullptr},
                                               {SASL_CB_AUTHNAME, nullptr, nullptr},
                                               {SASL_CB_PASS, nullptr, nullptr},
                                               {SASL_CB_LIST_END, nullptr, nullptr}};
    require(sasl_client_new("imap", "localhost", nullptr, nullptr, kAsk, 0, &conn_));
  }
  // A copy would dispose of the same connection twice.
  SaslClient(const SaslClient&) = delete;
  SaslClient& operator=(const SaslClient&) = delete;
  ~SaslClient() { sasl_dispose(&conn_); }

  // The initial response, if the mechanism has one.
  std::optional<std::string> start() {
    const char* chosen = nullptr;
    return answering([&] {
      return sasl_client_start(conn_, credentials_.mechanism.c_str(), &questions_, &out_, &length_, &chosen);
    });
  }

  std::string step(const std::string& challenge) {
    const auto size = static_cast<unsigned>(challenge.size());
    return answering(
               [&] { return sasl_client_step(conn_, challenge.c_str(), size, &questions_, &out_, &length_); })
        .value_or("");
  }

 private:
  void require(int code) const {
    // Only negative codes are errors. SASL_CONTINUE is positive and means that another challenge
    // is due.
    if (code < 0)
      throw std::runtime_error(credentials_.mechanism + ": " + sasl_errstring(code, nullptr, nullptr));
  }

  template <typename Call>
  std::optional<std::string> answering(Call call) {
    int code = call();
    for (; code == SASL_INTERACT; code = call()) {
      for (sasl_interact_t* question = questions_; question->id != SASL_CB_LIST_END; ++question) {
        const std::string& answer = question->id == SASL_CB_PASS       ? credentials_.password
                                    : question->id == SASL_CB_AUTHNAME ? credentials_.login
                                                                       : credentials_.acting_as;
        // The library gets a pointer, not a copy. It points into credentials_, which outlives the
        // repeated call.
        question->result = answer.c_str();
        question->len = static_cast<unsigned>(answer.size());
      }
    }
    require(code);
    questions_ = nullptr;
    // No response and an empty one are different things: start() passes the difference on, while
    // step() turns both into an empty string.
    return out_ ? std::optional(std::string(out_, length_)) : std::nullopt;
  }

  Credentials credentials_;
  sasl_conn_t* conn_ = nullptr;
  sasl_interact_t* questions_ = nullptr;
  const char* out_ = nullptr;
  unsigned length_ = 0;
};

}  // namespace drovane::test
