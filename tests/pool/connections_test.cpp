#include <unistd.h>

#include <atomic>

#include "bind_only_server.h"
#include "pool_fixture.h"
#include "support/instance.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;
using PoolConnections = PoolOnDirectory;

TEST_F(PoolConnections, ThatCannotBeMadeFailTheCreationOrElseTheFirstOperation) {
  const ReservedPort refusing;
  const struct {
    int port;
    PoolOptions options;
    int code;
  } cases[] = {
      {refusing.number(), {}, DROVANE_LDAP_SERVER_DOWN},
      {slapd_.port(), {.password = "wrong"}, LDAP_INVALID_CREDENTIALS},
      {slapd_.port(), {.ssl = ""}, DROVANE_LDAP_CONNECT_ERROR},
  };
  const size_t descriptors = open_descriptor_count();
  for (auto row : cases) {
    EXPECT_EQ(search(make_pool(row.port, row.options)), row.code);
    Pool pool;
    row.options.connect_now = true;
    EXPECT_EQ(try_pool(row.port, row.options, pool), row.code);
    EXPECT_FALSE(pool);
  }
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST_F(PoolConnections, AreNeverSharedAndAFullPoolAnswersBusy) {
  const Pool pool = make_pool(slapd_.port(), {.max_connections = 2});
  Operation first = start_search(pool);
  const Operation second = start_search(pool);
  EXPECT_EQ(search(pool), LDAP_BUSY);
  EXPECT_EQ(total_operations(pool), 2);
  first.reset();
  EXPECT_EQ(search(pool), 0);
}

TEST_F(PoolConnections, AreReplacedUnnoticedAfterARestart) {
  fill(pool_, 4);
  slapd_.restart();
  Message result;
  EXPECT_EQ(search(pool_, "(uid=ann)", result), 0);
  EXPECT_THAT(result.uids(), ElementsAre("ann"));

  slapd_.stop();
  EXPECT_EQ(search(pool_), DROVANE_LDAP_SERVER_DOWN);
  slapd_.start();
  EXPECT_EQ(LdPool_Compare_S(pool_.get(), kAnn, "sn", "Baker"), LDAP_COMPARE_TRUE);
}

TEST_F(PoolConnections, ServeOneOperationEachWithARefreshIntervalOfZero) {
  const Instance instance(Options{{"local.ldappoolrefreshinterval", "0"}, {"service.ldapmemcache", "on"}});
  const Pool pool = make_pool(slapd_.port(), {.max_connections = 2});
  const int binds = slapd_.requests(Slapd::Request::kBind);
  const size_t descriptors = open_descriptor_count();

  Operation busy = start_search(pool);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(search(pool), 0);
  EXPECT_EQ(slapd_.requests(Slapd::Request::kBind), binds + 4);
  EXPECT_EQ(open_descriptor_count(), descriptors + 2);
  busy.reset();
  EXPECT_EQ(open_descriptor_count(), descriptors + 1);
}

TEST_F(PoolConnections, MoveOnToTheNextHostAfterTheConnectTimeout) {
  // Once its queue is full, a listening socket ignores further attempts.
  const ReservedPort deaf;
  ASSERT_EQ(listen(deaf.socket(), 0), 0);
  const int queued = connect_to_loopback(deaf.number());
  const ReservedPort refusing;
  Instance instance(Options{{"local.ldapconnecttimeout", "1"}});

  const std::string hosts = "127.0.0.1:" + std::to_string(deaf.number()) +
                            " 127.0.0.1:" + std::to_string(refusing.number()) + " localhost";
  EXPECT_EQ(search(make_pool(slapd_.port(), {.host = hosts.c_str()})), 0);
  EXPECT_EQ(search(make_pool(refusing.number())), DROVANE_LDAP_SERVER_DOWN);
  close(queued);

  const Pool pool = make_pool(slapd_.port());
  instance.set({{"local.ldapconnecttimeout", "0"}});
  EXPECT_EQ(search(pool), 0);
}

TEST(PoolRetries, EndAfterEveryPooledConnectionAndAFreshOneHaveFailed) {
  std::atomic<int> connections = 0;
  const Listener dropping([&](int socket) {
    ++connections;
    accept_bind(socket);
    read_request(socket);
  });
  const Pool pool = make_pool(dropping.port(), {.max_connections = 8});
  fill(pool, 3);
  EXPECT_EQ(search(pool), DROVANE_LDAP_SERVER_DOWN);
  EXPECT_EQ(connections, 4);
  EXPECT_EQ(LdPool_Delete_S(pool.get(), kAnn), DROVANE_LDAP_SERVER_DOWN);
  EXPECT_EQ(connections, 5);

  // A request that was sent fails when its result is collected.
  Operation op = start_search(pool);
  Message result;
  int code = 0;
  EXPECT_EQ(LdPool_Result(op.get(), 1, nullptr, result.out(), &code), -1);
  EXPECT_EQ(code, DROVANE_LDAP_SERVER_DOWN);
  const size_t descriptors = open_descriptor_count();
  op.reset();
  EXPECT_EQ(open_descriptor_count(), descriptors - 1);
}

TEST(PoolRetries, DoNotCoverATimeoutWhichOnlyRetiresTheConnection) {
  std::atomic<int> connections = 0;
  const Listener silent([&](int socket) {
    ++connections;
    accept_bind(socket);
    read_until_closed(socket);
  });
  const Instance instance(Options{{"local.ldapsearchtimeout", "1"}});
  const Pool pool = make_pool(silent.port());
  EXPECT_EQ(search(pool), DROVANE_LDAP_TIMEOUT);
  EXPECT_EQ(connections, 1);

  // Time enough to connect and bind, which the time-out covers too.
  const timeval short_wait = {0, 200'000};
  Message result;
  EXPECT_EQ(LdPool_URL_Search_ST(pool.get(), "ldap:///", 0, &short_wait, result.out()), DROVANE_LDAP_TIMEOUT);
  EXPECT_EQ(connections, 2);

  const timeval moment = {0, 1000};

  // Polling for a result is no failure.
  int code = -1;
  EXPECT_EQ(LdPool_Result(start_search(pool).get(), 0, &moment, result.out(), &code), 0);
  EXPECT_EQ(code, 0);
  start_search(pool).reset();
  EXPECT_EQ(connections, 3);
}

}  // namespace
}  // namespace drovane::test
