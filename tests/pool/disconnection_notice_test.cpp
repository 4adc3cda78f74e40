#include <atomic>
#include <future>

#include "bind_only_server.h"
#include "pool_fixture.h"

// libldap 2.5 never releases the notice that it has read. The sanitizer sees no caller beyond this frame, so
// the test has a program to itself.
extern "C" const char* __lsan_default_suppressions() { return "leak:ber_memcalloc_x"; }

namespace drovane::test {
namespace {

using namespace std::string_view_literals;

TEST(PoolRetries, CoverAConnectionThatTheServerClosedWithANotice) {
  constexpr auto kNoticeOfDisconnection =
      "\x30\x24\x02\x01\x00\x78\x1f\x0a\x01\x34\x04\x00\x04\x00\x8a\x16"
      "1.3.6.1.4.1.1466.20036"sv;
  constexpr auto kSearchDone = "\x30\x0c\x02\x01\x02\x65\x07\x0a\x01\x00\x04\x00\x04\x00"sv;
  std::atomic<int> connections = 0;
  std::promise<void> closed;
  const Listener server([&](int socket) {
    const bool first = ++connections == 1;
    accept_bind(socket);
    if (first) {
      send_bytes(socket, kNoticeOfDisconnection);
      shutdown(socket, SHUT_WR);
      closed.set_value();
    } else if (read_request(socket)) {
      send_bytes(socket, kSearchDone);
    }
    read_until_closed(socket);
  });
  const Pool pool = make_pool(server.port(), {.connect_now = true});
  closed.get_future().wait();
  EXPECT_EQ(search(pool), 0);
}

}  // namespace
}  // namespace drovane::test
