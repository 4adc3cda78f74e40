#include <drovane/log.h>
#include <drovane/saslneg.h>

#include <memory>

#include "base/assertion.h"
#include "base/base64.h"
#include "base/secret.h"
#include "base/text.h"
#include "net/socket_tie.h"
#include "sasl/connection.h"

namespace drovane::sasl {
namespace {

constexpr int kFailureDelayMilliseconds = 3000;

// A client's response, decoded where it lies and wiped when this goes.
class Response {
 public:
  // A null `text` is no response, which the library tells from an empty one.
  explicit Response(char* text) : text_(text), text_size_(text ? std::strlen(text) : 0) {
    if (text) size_ = parseBase64String();
  }
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response() {
    if (text_) wipe(text_, text_size_);
  }

  bool valid() const { return size_.has_value(); }
  const char* data() const { return text_; }
  unsigned size() const { return static_cast<unsigned>(size_.value_or(0)); }

 private:
  std::optional<size_t> parseBase64String() {
    const std::optional<size_t> size = base64_decode({text_, text_size_}, text_, Base64Syntax::kStrict);
    // Some mechanisms read up to a terminator.
    if (size) text_[*size] = '\0';
    return size;
  }

  char* text_;
  size_t text_size_;
  std::optional<size_t> size_ = 0;
};

// Provides one challenge as a line. It keeps a copy, and so does not depend on the SASL connection.
class ChallengeLine : public ASockDynamicSource {
 public:
  ChallengeLine()
      : ASockDynamicSource{nullptr, base64Challenge_getUpperBound, base64Challenge_read, nullptr} {}

  void load(const char* prefix, std::string_view challenge) {
    line_ = concat(or_empty(prefix), base64_encode(challenge), "\r\n");
    pending_ = line_;
  }

 private:
  static int base64Challenge_getUpperBound(ASockDynamicSource* source) noexcept {
    return static_cast<int>(static_cast<ChallengeLine*>(source)->pending_.size());
  }

  static int base64Challenge_read(ASockDynamicSource* source, char* destination, int room,
                                  WaitingFor** /*wait*/) noexcept {
    std::string_view& pending = static_cast<ChallengeLine*>(source)->pending_;
    const size_t count = pending.copy(destination, static_cast<size_t>(room));
    pending.remove_prefix(count);
    return static_cast<int>(count);
  }

  std::string line_;
  std::string_view pending_;
};

struct Request {
  ASock* sock;
  GDisp* dispatcher;
  sasl_conn_t* conn;
  std::string mechanism;
  const char* prefix;
  SaslnegCallback callback;
  void* argument;
  const char* log_tag;
};

// The record of a dispatcher's operation. Any step may end the exchange, which destroys it.
class SaslnegState {
 public:
  static void start(Request request, char* initial_response) {
    if (saslldap_conn_ctx* store = context_of(request.conn)) store->authorized = false;
    void* record = GDisp_Enter(request.dispatcher, sizeof(SaslnegState), nullptr, nullptr, cleanupfn);
    (new (record) SaslnegState(std::move(request)))->respond(initial_response);
  }

 private:
  explicit SaslnegState(Request request)
      : request_(std::move(request)), tie_(*request_.sock, request_.dispatcher, this) {}

  static SaslnegState& of(void* record) { return *static_cast<SaslnegState*>(record); }

  static int cleanupfn(void* record) noexcept {
    std::destroy_at(&of(record));
    return 0;
  }

  static void finishBase64Send(void* record) noexcept {
    SaslnegState& self = of(record);
    if (self.result_ != 0) return self.complete(nullptr, "network write error");
    ASock_AsyncGetLine(self.request_.sock, &self.line_, &self.result_, self.request_.dispatcher,
                       haveBase64Line, record);
  }

  static void haveBase64Line(void* record) noexcept {
    SaslnegState& self = of(record);
    if (self.result_ <= 0) return self.complete(nullptr, "network read error");
    self.respond(self.line_);
  }

  static void delayerr_cb(void* record) noexcept {
    const std::string detail = std::move(of(record).error_detail_);
    of(record).complete(nullptr, detail.c_str());
  }

  void respond(char* text) {
    const std::optional<int> code = hand_to_library(text);
    if (!code) return complete(nullptr, "Invalid base64 string");
    if (*code == SASL_CONTINUE) {
      ASock_AsyncSendDynamic(request_.sock, &challenge_, &result_, request_.dispatcher, finishBase64Send,
                             this);
    } else if (*code == SASL_OK) {
      accept();
    } else {
      reject(or_empty(sasl_errdetail(request_.conn)));
    }
  }

  // The library's code; none when `text` is not Base64. The text has been wiped on return, since the
  // completion callback may release it.
  std::optional<int> hand_to_library(char* text) {
    const Response response(text);
    if (!response.valid()) return std::nullopt;

    // A failure without a text of its own would otherwise be reported with an earlier one's.
    record_error(request_.conn, kFault, "");
    const char* challenge = nullptr;
    unsigned length = 0;
    const int code =
        std::exchange(started_, true)
            ? sasl_server_step(request_.conn, response.data(), response.size(), &challenge, &length)
            : sasl_server_start(request_.conn, request_.mechanism.c_str(), response.data(), response.size(),
                                &challenge, &length);
    if (code == SASL_CONTINUE) challenge_.load(request_.prefix, {challenge, length});
    return code;
  }

  void accept() {
    // Once a mechanism has sent its last message as a challenge, the library answers SASL_OK to every later
    // exchange on the connection without looking at it, for whichever user was last named.
    const saslldap_conn_ctx* store = context_of(request_.conn);
    if (store && !store->authorized) return reject("The connection was used up by an earlier exchange");

    const char* user = connection_property<char>(request_.conn, SASL_USERNAME);
    if (is_null_or_empty(user)) return reject("Cannot get the user name");
    complete(user, nullptr);
  }

  void reject(const char* detail) {
    error_detail_ = printable(detail);
    hvlog(nullptr, HVLOG_ACCOUNT | HVLOG_NOTICE, "badlogin: %s %s %s", or_empty(request_.log_tag),
          printable(request_.mechanism).c_str(), error_detail_.c_str());
    GDisp_Timer(request_.dispatcher, kFailureDelayMilliseconds, delayerr_cb, this);
  }

  // What the callback needs outlives the record, so the callback is free to delete the socket.
  void complete(const char* user, const char* error) {
    const Request request = std::move(request_);
    tie_.abandon();
    request.callback(request.argument, request.mechanism.c_str(), user, error, 0);
  }

  Request request_;
  net::SocketTie tie_;
  ChallengeLine challenge_;
  bool started_ = false;
  int result_ = 0;
  char* line_ = nullptr;
  std::string error_detail_;
};

}  // namespace
}  // namespace drovane::sasl

using namespace drovane::sasl;

void saslneg(ASock* sock, GDisp* dispatcher, sasl_conn_t* conn, const char* mechanism, int flags,
             char* initial_response, const char* prefix, SaslnegCallback callback, void* argument,
             const char* log_tag) noexcept {
  DROVANE_ASSERT((flags & SASLNEG_ENCODING_MASK) == SASLNEG_ENCODING_BASE64);
  DROVANE_ASSERT(sock && dispatcher && conn && mechanism && callback);
  SaslnegState::start({sock, dispatcher, conn, mechanism, prefix, callback, argument, log_tag},
                      initial_response);
}
