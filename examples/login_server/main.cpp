// A daemon that speaks only the login state of IMAP, on loopback, to show how the library is used.
// scripts/demo makes an instance for it; $CONFIGROOT names the directory of its msg.conf.

#include <arpa/inet.h>
#include <drovane/asock.h>
#include <drovane/config.h>
#include <drovane/instance.h>
#include <drovane/log.h>
#include <drovane/signals.h>

#include <csignal>
#include <functional>
#include <system_error>

#include "plain_port.h"
#include "services.h"
#include "tls_port.h"

namespace {

constexpr int kPollMilliseconds = 50;

// accept() takes at most one connection per call, hands it to serve_ and asks to be called again,
// so three waiting clients take three rounds. The dispatcher holds `this` as the callback's
// argument, so a Listener must stay where it was made.
class Listener {
 public:
  using Serve = std::function<void(int descriptor, const sockaddr_in& peer)>;

  Listener(GDisp* dispatcher, const char* port_option, Serve serve)
      : dispatcher_(dispatcher), serve_(std::move(serve)) {
    const in_addr loopback{htonl(INADDR_LOOPBACK)};
    const auto port = static_cast<in_port_t>(config_get_int(config_getdefaultcache(), port_option, 0));
    socket_ = ASock_NewBound(&loopback, htons(port));
    // A throw here skips the destructor, so it has to come before anything is registered with the
    // dispatcher.
    if (!socket_) throw std::system_error(errno, std::generic_category(), port_option);
    ASock_Listen(socket_, SOMAXCONN);
    ASock_Acceptable(socket_, dispatcher_, accept, this);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { ASock_Delete(socket_, ASOCK_CLOSE_RESET); }

 private:
  static void accept(void* argument) noexcept {
    auto& self = *static_cast<Listener*>(argument);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int descriptor =
        ASock_AcceptSocket(self.socket_, reinterpret_cast<sockaddr*>(&peer), &length, nullptr, nullptr);
    // Out of descriptors the listener stays ready, and waiting for it would spin.
    if (descriptor < 0 && errno != EAGAIN)
      return GDisp_Timer(self.dispatcher_, kPollMilliseconds, accept, &self);
    if (descriptor >= 0) self.serve_(descriptor, peer);
    ASock_Acceptable(self.socket_, self.dispatcher_, accept, &self);
  }

  GDisp* dispatcher_;
  Serve serve_;
  ASock* socket_;
};

struct SignalWatch {
  const Services& services;
  GDisp* dispatcher;
};

// Keeps itself going by setting the next timer, so a signal is noticed after about 50 ms at most
// while the dispatcher is idle. After SIGTERM no new timer is set.
void poll_signals(void* argument) noexcept {
  const auto& watch = *static_cast<SignalWatch*>(argument);
  if (check_signal_handler(SIGTERM)) return GDisp_Stop(watch.dispatcher);
  if (check_signal_handler(SIGHUP)) {
    // Clearing comes before the refresh, so a second SIGHUP that arrives during it is seen at the
    // next poll.
    set_signal_handler(SIGHUP, nullptr);  // clears the flag
    watch.services.refresh_configuration();
  }
  GDisp_Timer(watch.dispatcher, kPollMilliseconds, poll_signals, argument);
}

void serve_until_terminated(const Services& services) {
  Owned<GDisp, GDisp_Delete> dispatcher(GDisp_New());
  if (!dispatcher) throw std::runtime_error("cannot make a dispatcher");

  // The listeners keep plain pointers to the ports, so the ports are declared first and outlive
  // them.
  PlainPort plain(services, dispatcher.get());
  TlsPort tls(services);
  Listener plain_listener(dispatcher.get(), "service.imap.port", std::bind_front(&PlainPort::serve, &plain));
  Listener tls_listener(dispatcher.get(), "service.imap.ssl.port", std::bind_front(&TlsPort::serve, &tls));

  SignalWatch watch{services, dispatcher.get()};
  GDisp_Resume(dispatcher.get(), poll_signals, &watch);
  // Both ports are bound by now, so whoever waits for the pid file finds them taken up.
  if (config_writepidfile(kService, nullptr) != 0) throw std::runtime_error("cannot write the pid file");
  hvlog(nullptr, HVLOG_NOTICE, "ready");

  GDisp_Run(dispatcher.get());
  // Must come while `plain` still exists, since pending callbacks point at its clients.
  dispatcher.reset();
  config_removepidfile(kService);
}

}  // namespace

int main() {
  // Set before the start-up steps, so that a signal during them waits for the first poll instead
  // of ending the process.
  set_signal_handler(SIGHUP, nullptr);
  set_signal_handler(SIGTERM, nullptr);
  try {
    const Services services;
    serve_until_terminated(services);
    // The TLS threads have been joined by now, so their logins are in this count.
    hvlog(nullptr, HVLOG_STATS | HVLOG_NOTICE, "stopped; the login counter stands at %d", services.logins());
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    hvlog(nullptr, HVLOG_CRITICAL, "%s", error.what());
    return EXIT_FAILURE;
  }
}
