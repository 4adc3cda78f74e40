/*
 * Buffered input or output over a descriptor, or over a callback that replaces the system calls.
 * Both directions pass through transfer(), which resets the would-block flag each time. Input is
 * served from the buffer, which is refilled when it runs dry or holds no full line. Output gathers
 * in the buffer until a chunk would overflow or the caller flushes, and a lasting write error
 * sticks to the stream.
 */
#include "platform/protocol_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>

#include "base/assertion.h"
#include "base/sigpipe_guard.h"
#include "platform/retrying_io.h"

namespace {

// The payload of a full TLS record. Output is not cut finer than TLS cuts it, and a read always has room for
// a whole record, so no input is left behind in the TLS layer where prot_pending() cannot see it.
constexpr size_t kChunkSize = 16384;

}  // namespace

void ProtStream::note_failure(int error) { would_block_ = drovane::is_transient(error); }

void ProtStream::set_io_function(ProtIoFunc function, void* argument) {
  io_function_ = function;
  io_argument_ = argument;
}

bool ProtStream::await_input() const {
  using namespace std::chrono;
  if (timeout_seconds_ <= 0) return true;

  const auto deadline = steady_clock::now() + seconds(timeout_seconds_);
  pollfd watched{.fd = fd_, .events = POLLIN | POLLHUP, .revents = 0};
  // The time left is worked out anew in each round, so interrupted polls do not prolong the wait.
  for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
    // Rounded up, since a last fraction of a millisecond would become zero and make the loop spin.
    // A wait beyond INT_MAX milliseconds takes several rounds.
    const auto left = std::min<milliseconds::rep>(ceil<milliseconds>(deadline - now).count(), INT_MAX);
    const int ready = poll(&watched, 1, static_cast<int>(left));
    // A lasting failure is left for the read to report.
    if (ready > 0 || (ready < 0 && !drovane::is_transient(errno))) return true;
  }
  // Not a transient error, so transfer() leaves the would-block flag clear after a time-out.
  errno = ETIMEDOUT;
  return false;
}

ssize_t ProtStream::transfer(std::span<char> bytes) {
  would_block_ = false;
  // A callback's failure is not classified here; the callback sets the flag itself, through
  // prot_setwouldblock().
  if (io_function_) return io_function_(this, bytes.data(), bytes.size());

  const ssize_t count = transfer_directly(bytes);
  if (count < 0) note_failure(errno);
  return count;
}

ssize_t ProtStream::transfer_directly(std::span<char> bytes) {
  if (direction_ == PROT_INPUT) {
    return await_input() ? TEMP_FAILURE_RETRY(::read(fd_, bytes.data(), bytes.size())) : -1;
  }
  const drovane::SigpipeGuard guard;
  return TEMP_FAILURE_RETRY(::write(fd_, bytes.data(), bytes.size()));
}

ssize_t ProtStream::fill() {
  const ssize_t count = transfer(buffer_.prepare(kChunkSize));
  if (count > 0) buffer_.commit(static_cast<size_t>(count));
  return count;
}

ssize_t ProtStream::take(std::span<char> out) {
  const size_t count = buffer_.text().copy(out.data(), out.size());
  buffer_.consume(count);
  return static_cast<ssize_t>(count);
}

ssize_t ProtStream::read(std::span<char> out) {
  DROVANE_ASSERT(direction_ == PROT_INPUT);
  // Buffered bytes are returned without reading more: with 10 buffered, a request for 100 gets 10.
  // Only an empty buffer leads to a read, and a large request then bypasses the buffer.
  if (buffer_.empty() && !out.empty()) {
    if (out.size() >= kChunkSize) return transfer(out);
    if (fill() < 0) return -1;
  }
  return take(out);
}

ssize_t ProtStream::read_line(std::span<char> out) {
  DROVANE_ASSERT(direction_ == PROT_INPUT);
  for (;;) {
    // A line feed beyond what `out` can hold does not count; the line is then handed over in
    // pieces.
    const size_t line_feed = buffer_.text().substr(0, out.size()).find('\n');
    if (line_feed != std::string_view::npos) return take(out.first(line_feed + 1));
    if (buffer_.size() >= out.size()) return take(out);

    const ssize_t count = fill();
    // A partial line stays in the buffer, so a later call can complete it.
    if (count < 0) return -1;
    // At the end of input the rest comes without a line feed, or as 0 when nothing is left.
    if (count == 0) return take(out);
  }
}

bool ProtStream::check_writable() const {
  DROVANE_ASSERT(direction_ == PROT_OUTPUT);
  if (write_error_ != 0) errno = write_error_;
  return write_error_ == 0;
}

// Returns how many of the bytes are done with. After a lasting failure that is all of them.
size_t ProtStream::write_out(std::span<const char> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A callback may fail without setting errno. Clearing it keeps an older error from being taken
    // for this one, and EIO then stands in.
    errno = 0;
    // One function type serves both directions; in this one it only reads the bytes.
    const ssize_t count = transfer({const_cast<char*>(bytes.data()) + done, bytes.size() - done});
    if (count <= 0) {
      if (would_block_ || errno == EAGAIN) return done;
      write_error_ = errno != 0 ? errno : EIO;
      // Counting the bytes as done lets flush() empty the buffer; the failure lives on in
      // write_error_.
      return bytes.size();
    }
    done += static_cast<size_t>(count);
  }
  return done;
}

bool ProtStream::write(std::span<const char> bytes) {
  // With 16000 bytes buffered, 1000 more would pass 16384, so the buffer is flushed first and the
  // 1000 are then buffered. If the flush would block, the new bytes are still appended, and the
  // buffer grows past a chunk.
  if (buffer_.size() + bytes.size() > kChunkSize && flush() && bytes.size() >= kChunkSize) {
    // Whatever would block remains in `bytes` and is buffered below.
    bytes = bytes.subspan(write_out(bytes));
  }
  // Also catches a lasting error that the flush or the direct write has just met.
  if (!check_writable()) return false;
  buffer_.append(bytes);
  return true;
}

bool ProtStream::flush() {
  if (!check_writable()) return false;
  buffer_.consume(write_out(buffer_.text()));
  // False as well when output would block and bytes remain; a later flush goes on from there.
  return check_writable() && buffer_.empty();
}

ProtStream* prot_new(int fd, ProtDirection direction) noexcept {
  return std::make_unique<ProtStream>(fd, direction).release();
}

// Neither flushes pending output nor closes the descriptor.
void prot_free(ProtStream* stream) noexcept { delete stream; }

int prot_fd(const ProtStream* stream) noexcept { return stream->fd(); }

size_t prot_pending(const ProtStream* stream) noexcept { return stream->pending(); }

int prot_wouldblock(const ProtStream* stream) noexcept { return stream->would_block(); }

void prot_settimeout(ProtStream* input, int seconds) noexcept { input->set_timeout(seconds); }

ssize_t prot_read(ProtStream* input, void* buffer, size_t size) noexcept {
  return input->read({static_cast<char*>(buffer), size});
}

ssize_t prot_getline(ProtStream* input, char* buffer, size_t size) noexcept {
  // One byte is kept for the terminator. With size 1 no input would fit, and the result 0 would
  // look like the end of input.
  DROVANE_ASSERT(size >= 2);
  const ssize_t length = input->read_line({buffer, size - 1});
  // A failure leaves an empty string.
  buffer[std::max<ssize_t>(length, 0)] = '\0';
  return length;
}

int prot_write(ProtStream* output, const void* bytes, size_t length) noexcept {
  return output->write({static_cast<const char*>(bytes), length}) ? 0 : -1;
}

int prot_flush(ProtStream* output) noexcept { return output->flush() ? 0 : -1; }

void prot_setiofunc(ProtStream* stream, ProtIoFunc function, int /*reserved*/, void* argument) noexcept {
  stream->set_io_function(function, argument);
}

void* prot_getioarg(const ProtStream* stream) noexcept { return stream->io_argument(); }

int prot_gettimeout(const ProtStream* input) noexcept { return input->timeout(); }

void prot_setwouldblock(ProtStream* stream, int would_block) noexcept {
  stream->set_would_block(would_block != 0);
}
