/*
 * Runs the clients without TLS as chains of callbacks on one thread. A reply goes out together
 * with the request for the next line; on_line() parses that line and gets the next reply from the
 * Session, or starts a SASL exchange whose outcome on_authenticated() turns into a reply. A chain
 * ends when a read fails, a SASL connection cannot be made or the Session is finished, and the
 * client then erases itself from the port's list.
 */
#include "plain_port.h"

#include <drovane/saslneg.h>

#include "session.h"

class PlainPort::Client {
 public:
  Client(PlainPort& port, int descriptor, const sockaddr_in& peer)
      : port_(port), session_(port.services_, peer), socket_(ASock_SockNew(descriptor)) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { ASock_Delete(socket_, ASOCK_CLOSE_GRACEFUL); }

  // Separate from the constructor because the iterator exists only once the client is in the list.
  // The client may already be gone when this returns.
  void start(std::list<Client>::iterator position) {
    position_ = position;
    ASock_SetLineMode(socket_, /*strict=*/false, ASOCK_LINE_STRIP, kMaxLineLength);
    if (!open_sasl()) return close();
    reply(session_.greeting());
  }

 private:
  template <void (Client::*Step)()>
  static void call(void* client) noexcept {
    (static_cast<Client*>(client)->*Step)();
  }

  bool open_sasl() {
    const Services& services = port_.services_;
    sasl_conn_t* sasl = nullptr;
    if (saslglue_conn_new(services.sasl(), session_.address(), services.login_separators(),
                          /*realm check*/ false, session_.address(), kService, "localhost",
                          services.default_domain(), nullptr, nullptr, 0, &sasl) != SASL_OK) {
      return false;
    }
    sasl_.reset(sasl);
    const char* mechanisms = nullptr;
    // Two mechanisms A and B come back as " AUTH=A AUTH=B".
    if (sasl_listmech(sasl, nullptr, " AUTH=", " AUTH=", "", &mechanisms, nullptr, nullptr) == SASL_OK) {
      session_.offer(mechanisms);
    }
    return true;
  }

  void reply(std::string lines) {
    // The write outlasts this call, so the text moves to a member, which must stay unchanged until
    // the callback.
    reply_ = std::move(lines);
    const auto length = static_cast<int>(reply_.size());
    restart_idle_timer();
    if (session_.finished()) {
      ASock_AsyncWrite(socket_, reply_.data(), length, nullptr, port_.dispatcher_, call<&Client::close>,
                       this);
    } else {
      ASock_LineModeRoundTrip(socket_, reply_.data(), length, &line_, &line_length_, port_.dispatcher_,
                              call<&Client::on_line>, this);
    }
  }

  void on_line() {
    if (line_length_ <= 0) return close();
    // The length counts one more than the text: "a1 NOOP" arrives as 8 and gives a view of 7, an
    // empty line as 1.
    std::optional<Command> command = parse_command({line_, static_cast<size_t>(line_length_ - 1)});
    if (command && command->verb == "AUTHENTICATE" && !command->arguments.empty() && !session_.logged_in()) {
      return authenticate(*command);
    }
    reply(session_.answer(command));
  }

  void authenticate(Command& command) {
    // A SASL connection that has seen an exchange through to its last challenge is of no further use.
    if (!open_sasl()) return close();
    // `command` is gone by the time on_authenticated() needs the tag.
    tag_ = command.tag;
    char* initial_response = command.arguments.size() > 1 ? command.arguments[1].data() : nullptr;
    // The idle timer is not restarted here: an AUTHENTICATE sent 50 seconds after the last reply
    // leaves 10 for the exchange.
    saslneg(socket_, port_.dispatcher_, sasl_.get(), command.arguments[0].c_str(), SASLNEG_ENCODING_BASE64,
            initial_response, "+ ", on_authenticated, this, session_.address());
  }

  static void on_authenticated(void* argument, const char* mechanism, const char* user, const char* /*error*/,
                               int /*reserved*/) noexcept {
    auto& client = *static_cast<Client*>(argument);
    if (!user) return client.reply(Session::refused(client.tag_));
    client.session_.admit(user, mechanism);
    client.reply(client.session_.admitted(client.tag_));
  }

  void restart_idle_timer() {
    GDisp_Cancel(port_.dispatcher_, call<&Client::hang_up>, this);
    GDisp_Timer(port_.dispatcher_, kIdleSeconds * 1000, call<&Client::hang_up>, this);
  }

  // Whatever is waiting for the client then fails, and that closes the connection.
  void hang_up() { ASock_Shutdown(socket_, SHUT_RDWR); }

  // Destroys the client, so no member may be touched afterwards. A timer left behind would call
  // into freed memory.
  void close() {
    GDisp_Cancel(port_.dispatcher_, nullptr, this);
    port_.clients_.erase(position_);
  }

  PlainPort& port_;
  std::list<Client>::iterator position_;
  Session session_;
  Owned<sasl_conn_t, saslglue_conn_free> sasl_;
  ASock* socket_;
  std::string reply_;
  std::string tag_;
  char* line_ = nullptr;
  int line_length_ = 0;
};

PlainPort::PlainPort(const Services& services, GDisp* dispatcher)
    : services_(services), dispatcher_(dispatcher) {}

PlainPort::~PlainPort() = default;

void PlainPort::serve(int descriptor, const sockaddr_in& peer) {
  // The client is in the list before begin() is evaluated, so begin() is its own position.
  clients_.emplace_front(*this, descriptor, peer).start(clients_.begin());
}
