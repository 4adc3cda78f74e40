#pragma once

#include <netinet/in.h>

#include <ctime>
#include <string>

#include "command.h"
#include "services.h"

inline constexpr int kMaxLineLength = 8192;
inline constexpr int kIdleSeconds = 60;

// One client's place in the login state of IMAP, on either port. It writes the accounting lines. The answers
// that it returns are whole lines.
class Session {
 public:
  Session(const Services& services, const sockaddr_in& peer);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  const char* address() const { return address_.c_str(); }
  bool logged_in() const { return !user_.empty(); }
  bool finished() const { return finished_; }

  // A list of SASL mechanisms, each as " AUTH=NAME", for CAPABILITY.
  void offer(std::string mechanisms) { mechanisms_ = std::move(mechanisms); }

  std::string greeting() const;

  // Answers everything but a valid AUTHENTICATE, which is the port's business.
  std::string answer(const std::optional<Command>& command);

  void admit(const char* user, const char* method);
  std::string admitted(const std::string& tag) const;
  static std::string refused(const std::string& tag);

 private:
  std::string log_in(const Command& command);

  const Services& services_;
  std::string address_;
  std::time_t start_ = std::time(nullptr);
  std::string mechanisms_;
  std::string user_;
  unsigned commands_ = 0;
  bool finished_ = false;
};
