/*
 * Runs searches through a pool at debug level and compares the lines it writes to stderr. start()
 * brings up the configuration and the log before any pool exists, and lines() then hands out and
 * clears what has been written, so each check sees just the lines since the check before.
 */
#include <drovane/log.h>

#include <regex>

#include "pool_fixture.h"
#include "support/instance.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;

class PoolLog : public testing::Test {
 protected:
  void start(Options options) {
    options["logfile.imap.loglevel"] = "Debug";
    instance_.emplace(options);
    ASSERT_EQ(config_initlog("imap", "imapd"), 0);
    // Drops what start-up has written, so that the first lines() begins with the pool's own
    // output.
    log_.take();
  }

  // The lines since the last call, each from its facility on.
  Strings lines() {
    const std::string text = log_.take();
    const std::regex line(R"(\]: (.*)\n)");
    return {std::sregex_token_iterator(text.begin(), text.end(), line, 1), {}};
  }

  Slapd slapd_{kEntries};
  std::optional<Instance> instance_;
  StderrCapture log_;
};

TEST_F(PoolLog, AlwaysSaysWhyThereIsNoConnection) {
  start({{"local.ldapconnecttimeout", "30"}});
  const Pool pool = make_pool(slapd_.port(), {.max_connections = 1});
  // Holds the one connection that the limit allows, so the next search finds none free.
  const Operation busy = start_search(pool);
  search(pool);
  EXPECT_THAT(lines(), ElementsAre("General Debug: ldappool::access_pool_get 1/1 valid connections"));

  const ReservedPort refusing;
  search(make_pool(refusing.number()));
  EXPECT_THAT(
      lines(),
      ElementsAre("General Debug: ldappool::new_conn failed: Can't contact LDAP server Connection refused",
                  "General Debug: ldappool::access_pool_get 0/0 valid connections"));

  // The kernel turns TCP to a multicast address down before it sends anything.
  search(make_pool(slapd_.port(), {.host = "224.0.0.1"}));
  EXPECT_THAT(lines(), testing::Contains("LDAP Error: LdPool: connect() error: Network is unreachable"));
}

TEST_F(PoolLog, TracesTheLifeOfEachConnectionOnRequest) {
  // An interval of 0 makes a connection count as expired at the next request for one.
  start({{"local.ldaptrace", "on"}, {"local.ldappoolrefreshinterval", "0"}});
  const Pool pool = make_pool(slapd_.port());
  Operation busy = start_search(pool);
  search(pool);
  // Connection 0 expired while this search held it, so it is removed only now: two connections
  // become one.
  busy.reset();
  EXPECT_THAT(lines(), ElementsAre("General Debug: ldappool::new_conn. now 1 curr, 1 valid",
                                   "General Debug: cnx 0 expired",
                                   "General Debug: ldappool::invalid(0). 1 curr, 1 valid",
                                   "General Debug: ldappool::new_conn. now 2 curr, 1 valid",
                                   "General Debug: ldappool::remove_conn(0). now: 1 curr, 1 valid"));
}

}  // namespace
}  // namespace drovane::test
