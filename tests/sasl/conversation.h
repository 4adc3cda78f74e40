#pragma once

#include <drovane/saslneg.h>

#include "stock_client.h"
#include "support/c_results.h"
#include "support/event_loop.h"
#include "support/sasl_site.h"

namespace drovane::test {

// A client and saslneg() at the two ends of a real connection. Many can share a loop, and so one failure
// delay.
class Conversation {
 public:
  // Called in place of the client's answer to a challenge.
  using Interruption = std::function<void(Conversation&)>;

  Conversation(EventLoop& loop, SaslConnection connection, const Credentials& credentials);
  ~Conversation();

  void interrupt_at(size_t challenge, Interruption interruption);

  // Without an initial response, the server has to ask for it.
  void start(bool with_initial_response = true);
  void start_with(const char* mechanism, std::optional<std::string> initial_line);

  void send_line(const std::string& line);
  void hang_up();
  void delete_server_socket();

  // The user name or the error of each completion.
  Strings outcomes;
  size_t challenges = 0;

 private:
  void await_challenge();
  void answer_challenge();
  static void complete(void* self, const char* mechanism, const char* user, const char* error, int reserved);

  EventLoop& loop_;
  SaslConnection connection_;
  std::string mechanism_;
  SaslClient client_;
  ASock* server_socket_;
  ASock* client_socket_;
  std::optional<std::string> withheld_response_;
  size_t interrupted_challenge_ = 0;
  Interruption interruption_;
  char* line_ = nullptr;
  int line_length_ = 0;
};

}  // namespace drovane::test
