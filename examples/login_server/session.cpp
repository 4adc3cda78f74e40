/*
 * Keeps what both ports need to know of a client and turns parsed commands into reply text,
 * without touching the socket. A login by password, SASL or certificate ends in admit(), which
 * sets user_; that switches logged_in() on and so rules out a second LOGIN. The constructor and
 * destructor write the first and last accounting lines.
 */
#include "session.h"

#include <arpa/inet.h>
#include <drovane/accounting.h>
#include <drovane/log.h>
#include <drovane/verifypass.h>

#include <array>

namespace {

std::string numeric_address(const sockaddr_in& peer) {
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, &peer.sin_addr, text.data(), text.size());
  return text.data();
}

}  // namespace

Session::Session(const Services& services, const sockaddr_in& peer)
    : services_(services), address_(numeric_address(peer)) {
  proc_register(address());
}

Session::~Session() { proc_cleanup(address(), user_.c_str(), commands_, 0, 0, start_); }

std::string Session::greeting() const {
  // For a client admitted before the greeting, which the TLS port does by certificate.
  if (logged_in()) return "* PREAUTH logged in as " + user_ + "\r\n";
  return "* OK " + option("service.imap.banner") + "\r\n";
}

std::string Session::answer(const std::optional<Command>& command) {
  // Unreadable lines count too.
  ++commands_;
  if (!command) return "* BAD unreadable command\r\n";
  std::string done = command->tag + " OK done\r\n";

  if (command->verb == "NOOP") return done;
  // mechanisms_ is empty or brings its own leading space.
  if (command->verb == "CAPABILITY") return "* CAPABILITY IMAP4rev1" + mechanisms_ + "\r\n" + done;
  // With one argument, or after a login, LOGIN falls through to BAD.
  if (command->verb == "LOGIN" && command->arguments.size() == 2 && !logged_in()) return log_in(*command);
  if (command->verb == "LOGOUT") {
    // Only a flag: the port still sends the BYE before it closes.
    finished_ = true;
    return "* BYE\r\n" + done;
  }
  return command->tag + " BAD not supported here\r\n";
}

std::string Session::log_in(const Command& command) {
  const char* login = command.arguments[0].c_str();
  verifypass_req request{};
  request.client_addr = address();
  userattrs* found = nullptr;
  const char* reason = nullptr;
  if (verifypass(login, &request, &found, command.arguments[1].c_str(), VERIFYPASS_TERMINATED,
                 PR_LANGUAGE_I_DEFAULT, &reason) != 0) {
    hvlog(nullptr, HVLOG_ACCOUNT | HVLOG_NOTICE, "badlogin: %s plaintext %s: %s", address(), login, reason);
    return refused(command.tag);
  }
  const Owned<userattrs, userattrs_free> user(found);
  // The account's own id, not the name typed; admit() copies it before `user` is released.
  admit(user->internal_id, "plaintext");
  return admitted(command.tag);
}

void Session::admit(const char* user, const char* method) {
  user_ = user;
  proc_login(address(), user, method, nullptr);
  services_.count_login();
}

std::string Session::admitted(const std::string& tag) const {
  return tag + " OK logged in as " + user_ + "\r\n";
}

// The reason is for the log alone: it would tell a stranger which accounts exist.
std::string Session::refused(const std::string& tag) { return tag + " NO login failed\r\n"; }
