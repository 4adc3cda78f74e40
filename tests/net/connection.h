// A socket under test with its peer, and the caller's side of hooks and dynamic sends.
#pragma once

#include <drovane/asock.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "support/c_results.h"
#include "support/loopback.h"

namespace drovane::test {

// The kernel may adjust the size it is asked for, so a test that needs the real capacity has to
// measure it.
constexpr int kSmallKernelBuffer = 4096;

// The narrowing to int suits the C interface, so a text must stay below INT_MAX bytes.
inline int length_of(std::string_view bytes) { return static_cast<int>(bytes.size()); }

// Text in which a lost, repeated or misplaced stretch shows.
inline std::string numbered_text(size_t size, char tag = ' ') {
  // Each number is the offset at which it starts: with the default tag the text runs "0 2 4 6 8 10
  // 13 16 ".
  std::string text;
  while (text.size() < size) text += std::to_string(text.size()) + tag;
  // The last number may run past the size and is cut; a size of 0 gives an empty text.
  return text.substr(0, size);
}

// Unlike with TCP, what one end writes has arrived when the write returns.
inline std::pair<int, int> local_pair() {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // Only the end under test gets the small buffer. The peer's end keeps its default, so
  // peer_sends() can hand over far longer texts in one write.
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &kSmallKernelBuffer, sizeof kSmallKernelBuffer);
  return {ends[0], ends[1]};
}

// Owns both ends: the socket object is released through the library, the peer is a bare
// descriptor. The default argument makes a new pair for each object. Copying is ruled out because
// two copies would release the same ends twice.
struct Connection {
  explicit Connection(std::pair<int, int> ends = local_pair())
      : sock(ASock_SockNew(ends.first)), peer(ends.second) {}
  Connection(const Connection&) = delete;
  ~Connection() {
    delete_socket();
    close_peer();
  }

  void delete_socket(int graceful = ASOCK_CLOSE_RESET) {
    // Leaves null behind, so that the destructor after an early delete does not pass on a stale
    // pointer.
    ASock_Delete(std::exchange(sock, nullptr), graceful);
  }
  void buffer(std::string_view bytes) const { ASock_Buffer(sock, bytes.data(), length_of(bytes)); }

  // The bytes, or the code in brackets.
  std::string receive(int length) const {
    // `length` is an upper bound. A count of 0, the end of the input, comes back as "[0]", and
    // ASOCK_WOULDBLOCK as "[-1]".
    std::string bytes(static_cast<size_t>(length), '\0');
    const int count = ASock_Recv(sock, bytes.data(), length);
    return count > 0 ? bytes.substr(0, static_cast<size_t>(count)) : "[" + std::to_string(count) + "]";
  }

  // Leaves the kernel no room for more output.
  void clog() const {
    // Writes straight to the descriptor, past the socket's own output buffer and statistics. The
    // loop ends only when send() fails, so the descriptor has to be non-blocking.
    while (send(ASock_GetSocket(sock), "#", 1, 0) == 1) {
    }
  }

  void peer_sends(std::string_view bytes) const {
    // The whole text must fit in one write. An end from local_pair() blocks, so a text larger than
    // the kernel has room for would hang here when no other thread reads.
    EXPECT_EQ(write(peer, bytes.data(), bytes.size()), length_of(bytes));
  }

  // What has arrived so far.
  std::string peer_receives() const {
    std::string bytes;
    std::array<char, 4096> piece;
    // Nothing more to read, the end of the stream and an error all end the loop alike; the caller
    // gets just the bytes.
    for (ssize_t count; (count = recv(peer, piece.data(), piece.size(), MSG_DONTWAIT)) > 0;) {
      bytes.append(piece.data(), static_cast<size_t>(count));
    }
    return bytes;
  }

  void close_peer() {
    // A value of -1 marks the end as closed, which makes a second call harmless and lets a test
    // start with no descriptors at all.
    if (peer >= 0) close(std::exchange(peer, -1));
  }

  void reset_by_peer() {
    // With lingering on and a time of zero, closing a TCP socket drops unsent data and sends a
    // reset instead of an orderly end.
    const linger at_once{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    close_peer();
  }

  ASock* sock;
  int peer;
};

// The callbacks get only the hook pointer and cast it back to this type. A recorder must outlive
// the socket it is set on, since deleting the socket still calls it, so declare it before the
// connection.
struct Recorder : ASockTelemetryHook {
  Recorder() : ASockTelemetryHook{keep, [](auto* hook) { ++static_cast<Recorder*>(hook)->closed; }} {}

  static void keep(ASockTelemetryHook* hook, const iovec* pieces, int count) {
    // One entry for each call and one string for each piece, so tests can check how output was
    // grouped. The bytes are copied and stay valid after the call.
    Strings& call = static_cast<Recorder*>(hook)->calls.emplace_back();
    for (int i = 0; i < count; ++i)
      call.emplace_back(static_cast<char*>(pieces[i].iov_base), pieces[i].iov_len);
  }

  // For output that has no ">" of its own.
  std::string without_output_markers() const {
    std::string bytes;
    for (const Strings& call : calls) {
      // A marker is a piece of its own that starts with ">". Input markers start with "<" and
      // would stay in the result.
      for (const std::string& piece : call) bytes += piece.starts_with('>') ? "" : piece;
    }
    return bytes;
  }

  std::vector<Strings> calls;
  int closed = 0;
};

// Provides a text in any of the three ways.
struct TextSource : ASockDynamicSource {
  // The values are bits, so that ways can be combined with "|"; the constructor leaves the
  // callback of an absent way null.
  enum Way { kRead = 1, kLend = 2, kDirect = 4 };

  TextSource(std::string all, int ways, size_t most_at_once = 3000)
      : ASockDynamicSource{ways & kLend ? lend : nullptr, bound, ways & kRead ? copy : nullptr,
                           ways & kDirect ? send_itself : nullptr},
        text(std::move(all)),
        step(most_at_once) {}

  static TextSource& of(ASockDynamicSource* source) { return *static_cast<TextSource*>(source); }
  // The exact number of bytes left, which is also the tightest upper bound.
  static int bound(ASockDynamicSource* source) { return length_of(of(source).rest()); }

  static int lend(ASockDynamicSource* source, iovec* chunk, WaitingFor** wait) {
    if (const int code = of(source).hitch(wait)) return code;
    // Only `step` limits the piece, which points into `text`; the text must not change while a
    // chunk is lent. At the end the chunk is empty, but the call still returns 1.
    const std::string_view piece = of(source).take(SIZE_MAX);
    *chunk = {const_cast<char*>(piece.data()), piece.size()};
    return 1;
  }

  static int copy(ASockDynamicSource* source, char* destination, int room, WaitingFor** wait) {
    if (const int code = of(source).hitch(wait)) return code;
    // Gives the least of the room, the step and what is left, thus 0 at the end of the text.
    return static_cast<int>(of(source).take(static_cast<size_t>(room)).copy(destination, SIZE_MAX));
  }

  static int send_itself(ASockDynamicSource* source, int descriptor, iovec* output, WaitingFor** wait) {
    TextSource& self = of(source);
    ++self.direct_calls;
    // The socket's pending output goes first in the same system call, which keeps it ahead of the
    // stream.
    const iovec pieces[] = {*output,
                            {self.text.data() + self.offset, std::min(self.rest().size(), self.step)}};
    const ssize_t sent = writev(descriptor, pieces, 2);
    if (sent < 0) {
      self.record = {WAITINGFOR_NONE, descriptor, WAITINGFOR_WRITEABLE};
      *wait = &self.record;
      return errno == EAGAIN ? ASOCK_WOULDBLOCK : ASOCK_ERROR;
    }
    // The bytes sent count against the pending output first. With 20 bytes pending, 50 sent empty
    // the output and move the text on by 30; 5 sent leave 15 pending and the text where it was.
    const size_t of_output = std::min(static_cast<size_t>(sent), output->iov_len);
    *output = {static_cast<char*>(output->iov_base) + of_output, output->iov_len - of_output};
    self.offset += static_cast<size_t>(sent) - of_output;
    // The result covers both parts, pending output and text.
    return static_cast<int>(sent);
  }

  std::string_view rest() const { return std::string_view(text).substr(offset); }

  std::string_view take(size_t room) {
    const std::string_view piece = rest().substr(0, std::min(room, step));
    offset += piece.size();
    return piece;
  }

  // Returns 0 to go on. Once the first piece has been taken, it reports the chosen code a single
  // time and clears it, so the next call carries on from the same offset.
  int hitch(WaitingFor** wait) {
    if (offset == 0 || !code_after_first_piece) return 0;
    record = {5, WAITINGFOR_NONE, 0};
    *wait = &record;
    return std::exchange(code_after_first_piece, 0);
  }

  std::string text;
  size_t step;
  size_t offset = 0;
  int code_after_first_piece = 0;
  int direct_calls = 0;
  WaitingFor record{};
};

}  // namespace drovane::test
