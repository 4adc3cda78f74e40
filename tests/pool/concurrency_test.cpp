#include <atomic>
#include <future>
#include <thread>

#include "bind_only_server.h"
#include "pool_fixture.h"

namespace drovane::test {
namespace {

using PoolThreads = PoolOnDirectory;

TEST_F(PoolThreads, GetTheirOwnResultsOrBusyAndLeakNoDescriptor) {
  constexpr int kThreads = 8;
  constexpr int kConnections = 3;
  constexpr int kSearchesEach = 50;
  const size_t descriptors = open_descriptor_count();
  Pool pool = make_pool(slapd_.port(), {.max_connections = kConnections});
  const auto work = [&](const std::string& uid) {
    for (int done = 0; done < kSearchesEach; std::this_thread::yield()) {
      Message result;
      const int code = search(pool, ("(uid=" + uid + ")").c_str(), result);
      if (code == LDAP_BUSY) continue;
      ASSERT_EQ(code, 0);
      ASSERT_EQ(result.uids(), Strings{uid});
      char** absent = nullptr;
      ASSERT_EQ(LdPool_Get_Values(result.first_entry(), "title", &absent), 0);
      ++done;
    }
  };

  const Strings uids = {"ann", "bob", "cy"};
  for (int round = 0; round < 2; ++round) {
    slapd_.restart();
    const int binds = slapd_.requests(Slapd::Request::kBind);
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < kThreads; ++i) threads.emplace_back(work, uids[i % uids.size()]);
    threads.clear();
    EXPECT_LE(slapd_.requests(Slapd::Request::kBind), binds + kConnections);
  }
  EXPECT_EQ(total_operations(pool), 0);
  pool.reset();
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST(PoolOpening, LeavesThePoolUsableAndWakesTheThreadsThatWait) {
  std::atomic<int> connections = 0;
  std::promise<void> proceed;
  const Listener slow([&, allowed = proceed.get_future().share()](int socket) {
    if (++connections == 2) allowed.wait();
    accept_bind(socket);
    read_until_closed(socket);
  });
  const Pool pool = make_pool(slow.port());
  const auto start = [&] { return start_search(pool); };

  Operation first = start();
  auto opening = std::async(std::launch::async, start);
  EXPECT_TRUE(eventually([&] { return connections == 2; }));
  first.reset();
  first = start();
  auto waiting = std::async(std::launch::async, start);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(connections, 2);

  proceed.set_value();
  const Operation second = opening.get();
  const Operation third = waiting.get();
  EXPECT_EQ(total_operations(pool), 3);
}

}  // namespace
}  // namespace drovane::test
