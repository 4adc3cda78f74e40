#include "net/dynamic_send.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/sigpipe_guard.h"

namespace drovane::net {
namespace {

// A short stream is gathered whole. A long one needs room only if it has to be copied.
size_t buffer_size_for(size_t in_hand, size_t to_come, bool can_avoid_copying) {
  if (in_hand + to_come <= kFlushSize) return in_hand + to_come;
  return can_avoid_copying ? std::min(in_hand, kFlushSize) : kFlushSize;
}

}  // namespace

int DynamicSender::send(ASockDynamicSource& source, WaitingFor** wait, std::optional<unsigned> share) {
  const bool blocking = transport_.patience().bBlock;
  DROVANE_ASSERT_AS(source.getBuf || source.read, "pasd->getBuf || pasd->read");
  DROVANE_ASSERT_AS(source.getUpperBound, "pasd->getUpperBound");
  DROVANE_ASSERT_AS(blocking || wait, "me->bBlock || ppwf");

  const unsigned written_before = transport_.bytes_written();
  for (;;) {
    const size_t to_come = checked_size(source.getUpperBound(&source));
    if (to_come == 0 && chunk_.empty() && output_.held().empty()) return 0;
    if (share && transport_.bytes_written() - written_before >= *share) {
      *wait = &writeable_;
      return ASOCK_WOULDBLOCK;
    }

    blocked_on_ = &writeable_;
    const int result = to_come == 0 ? flush() : advance(source, to_come);
    if (result == ASOCK_WOULDBLOCK && blocking) {
      WaitingFor_Wait(blocked_on_);
    } else if (result < 0) {
      if (result == ASOCK_WOULDBLOCK) *wait = blocked_on_;
      return result;
    }
  }
}

int DynamicSender::advance(ASockDynamicSource& source, size_t to_come) {
  ByteBuffer& held = output_.held();
  const std::string_view chunk = chunk_.first();
  const bool direct = source.sendDirect && !transport_.telemetry().active();
  held.reserve(buffer_size_for(held.size() + chunk.size(), to_come, direct || source.getBuf));

  if (chunk.size() > held.room()) return flush();
  held.append(chunk);
  chunk_ = {};

  if (source.read && to_come <= kFlushSize) return read_and_flush(source);
  if (direct) return send_directly(source);
  return source.getBuf ? borrow_chunk(source) : read_and_flush(source);
}

int DynamicSender::read_and_flush(ASockDynamicSource& source) {
  if (const std::span<char> space = output_.held().free_space(); !space.empty()) {
    const int room = static_cast<int>(std::min<size_t>(space.size(), INT_MAX));
    const int count = source.read(&source, space.data(), room, &blocked_on_);
    if (count < 0) return count;
    DROVANE_ASSERT(count <= room);
    output_.held().commit(static_cast<size_t>(count));
  }
  return flush();
}

int DynamicSender::send_directly(ASockDynamicSource& source) {
  ByteBuffer& held = output_.held();
  iovec unsent = to_iovec(held.view());
  // A source that uses sendfile() has no way to ask for EPIPE in place of the signal.
  const SigpipeGuard guard;
  const int count = source.sendDirect(&source, transport_.descriptor(), &unsent, &blocked_on_);
  if (count < 0) {
    transport_.save_error(errno);
  } else {
    transport_.count_written(count);
  }
  DROVANE_ASSERT(unsent.iov_len <= held.size());
  held.consume(held.size() - unsent.iov_len);
  return count;
}

int DynamicSender::borrow_chunk(ASockDynamicSource& source) {
  iovec chunk{};
  const int result = source.getBuf(&source, &chunk, &blocked_on_);
  if (result > 0) chunk_ = Unsent(bytes_of(chunk));
  return result;
}

int DynamicSender::flush() {
  blocked_on_ = &writeable_;
  return output_.ASock_VSendv(chunk_);
}

}  // namespace drovane::net
