/*
 * Runs both ends of a socket pair from one event loop: saslneg() serves one, a SaslClient answers
 * on the other. The client's read is armed before the server starts; each challenge then leads to
 * a reply and the next read, until complete() records the outcome and closes the server's end. The
 * callbacks hold a bare pointer to the object, so it must not move.
 */
#include "conversation.h"

#include <gtest/gtest.h>
#include <sasl/saslutil.h>

namespace drovane::test {
namespace {

constexpr int kMaxLine = 4096;

template <typename Codec>
std::string convert(Codec codec, const std::string& input) {
  char output[kMaxLine];
  unsigned length = 0;
  EXPECT_EQ(codec(input.data(), static_cast<unsigned>(input.size()), output, kMaxLine, &length), SASL_OK)
      << input;
  return {output, length};
}

}  // namespace

Conversation::Conversation(EventLoop& loop, SaslConnection connection, const Credentials& credentials)
    : loop_(loop),
      connection_(std::move(connection)),
      mechanism_(credentials.mechanism),
      client_(credentials) {
  const auto [server, client] = connected_pair();
  server_socket_ = ASock_SockNew(server);
  client_socket_ = ASock_SockNew(client);
  for (ASock* socket : {server_socket_, client_socket_})
    ASock_SetLineMode(socket, true, ASOCK_LINE_STRIP, kMaxLine);
}

Conversation::~Conversation() {
  delete_server_socket();
  hang_up();
}

void Conversation::interrupt_at(size_t challenge, Interruption interruption) {
  interrupted_challenge_ = challenge;
  interruption_ = std::move(interruption);
}

void Conversation::start(bool with_initial_response) {
  std::optional<std::string> initial = client_.start();
  // For PLAIN, the swap leaves initial empty and keeps the client's response for the first
  // challenge. If the mechanism has no initial response, both stay empty and step() answers that
  // challenge.
  if (!with_initial_response) withheld_response_.swap(initial);
  start_with(mechanism_.c_str(), initial ? std::optional(convert(sasl_encode64, *initial)) : std::nullopt);
}

void Conversation::start_with(const char* mechanism, std::optional<std::string> initial_line) {
  await_challenge();
  saslneg(server_socket_, loop_, connection_.get(), mechanism, SASLNEG_ENCODING_BASE64,
          initial_line ? initial_line->data() : nullptr, "+ ", complete, this, "[tag]");
}

void Conversation::send_line(const std::string& line) {
  const std::string bytes = line + "\r\n";
  EXPECT_EQ(ASock_Send(client_socket_, bytes.data(), static_cast<int>(bytes.size())), std::ssize(bytes));
}

// The member is null before the socket is deleted, so a later call, such as the destructor's,
// never sees the old pointer.
void Conversation::hang_up() { ASock_Delete(std::exchange(client_socket_, nullptr), ASOCK_CLOSE_GRACEFUL); }

void Conversation::delete_server_socket() {
  ASock_Delete(std::exchange(server_socket_, nullptr), ASOCK_CLOSE_GRACEFUL);
  connection_.reset();
}

void Conversation::await_challenge() {
  ASock_AsyncGetLine(client_socket_, &line_, &line_length_, loop_, run_task, loop_.task([this] {
    if (line_length_ > 0) answer_challenge();
  }));
}

void Conversation::answer_challenge() {
  const std::string line = line_;
  ASSERT_TRUE(line.starts_with("+ ")) << line;
  // The count starts at 1, so the default of 0 interrupts nothing. An interruption replaces the
  // reply and also the next read.
  if (++challenges == interrupted_challenge_) return interruption_(*this);
  const std::optional<std::string> withheld = std::exchange(withheld_response_, std::nullopt);
  send_line(
      convert(sasl_encode64, withheld ? *withheld : client_.step(convert(sasl_decode64, line.substr(2)))));
  await_challenge();
}

void Conversation::complete(void* self, const char* /*mechanism*/, const char* user, const char* error, int) {
  // Exactly one of the two is set: a name on success, an error on failure.
  EXPECT_NE(user == nullptr, error == nullptr);
  auto& conversation = *static_cast<Conversation*>(self);
  conversation.outcomes.emplace_back(user ? user : error);
  conversation.delete_server_socket();
}

}  // namespace drovane::test
