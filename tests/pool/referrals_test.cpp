/*
 * Checks how a pool follows referrals, both for a request that is referred whole and for
 * references inside a search. Two directories, near_ and far_, share a chain of referrals, and the
 * fixture's pool talks to near_. Tests load further entries under names of their own, send a
 * request, and compare the code, the entries or the references that stay. Hostile servers stand in
 * for ones that stall, flood or drop a request, and counts of binds show whether the pool kept its
 * own connections.
 */
#include <chrono>
#include <climits>

#include "pool_fixture.h"
#include "support/hostile_ldap_server.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;
using Mode = HostileLdapServer::Mode;

using Clock = std::chrono::steady_clock;

std::string dn_of(const std::string& ou) { return "ou=" + ou + "," + kBase; }

int references_in(LDAPMessage* result) {
  LDAP* handle = nullptr;
  ldap_initialize(&handle, nullptr);
  const int count = ldap_count_references(handle, result);
  ldap_unbind_ext(handle, nullptr, nullptr);
  return count;
}

int entries_in(LDAPMessage* result) {
  int count = -1;
  EXPECT_EQ(LdPool_Count_Entries(result, &count), 0);
  return count;
}

// ou=1 of the pool's own server leads to ou=people of the other one. Each further number is one more referral
// away from it, by way of the two servers in turn.
class PoolReferrals : public testing::Test {
 protected:
  PoolReferrals() {
    far_.load("dn: " + dn_of("people") + "\nobjectClass: organizationalUnit\n\ndn: uid=zed," +
              dn_of("people") + "\nobjectClass: account\n");
    std::string chain = referral_entry("1", far_.url() + "/" + dn_of("people"));
    // From 2 on, an even number leads to far_ and an odd one to near_. Asked of near_, ou=3 goes
    // to ou=2 on near_, then ou=1 on far_, then ou=people, so the number in the name is the number
    // of hops.
    for (int i = 2; i <= 6; ++i) {
      const Slapd& next = i % 2 ? near_ : far_;
      chain += referral_entry(std::to_string(i), next.url() + "/" + dn_of(std::to_string(i - 1)));
    }
    near_.load(chain);
    far_.load(chain);
  }

  // Makes the ou, with an entry of its own and a reference to each of `urls`. A reference to several URLs
  // has them on lines of their own.
  void load_references(const Strings& urls, const std::string& ou = "mixed") const {
    std::string ldif = "dn: " + dn_of(ou) + "\nobjectClass: organizationalUnit\n\ndn: uid=max," + dn_of(ou) +
                       "\nobjectClass: account\n\n";
    // Reference 0 under mixed becomes ou=0,ou=mixed, below the ou and so within a search of it.
    for (size_t i = 0; i < urls.size(); ++i) ldif += referral_entry(std::to_string(i) + ",ou=" + ou, urls[i]);
    near_.load(ldif);
  }

  // slapd refuses version 2 binds unless told otherwise, and one case below asks for version 2.
  Slapd near_{kEntries, {.global_config = "allow bind_v2\n"}};
  Slapd far_{kEntries, {.global_config = "allow bind_v2\n"}};
  Pool pool_ = make_pool(near_.port(), {.time_limit = 0});
};

TEST_F(PoolReferrals, AreFollowedWithThePoolsCredentialsUpToTheHopLimit) {
  const ReservedPort refusing;
  const std::string nowhere = "ldap://127.0.0.1:" + std::to_string(refusing.number()) + "/";
  near_.load(referral_entry("dead", nowhere) +
             referral_entry("spare", nowhere + "\nref: " + far_.url() + "/" + dn_of("people")) +
             referral_entry("gone", far_.url() + "/" + dn_of("missing")) +
             referral_entry("loop", far_.url() + "/" + dn_of("loop")));
  far_.load(referral_entry("loop", near_.url() + "/" + dn_of("loop")));
  // The default limit is 5 hops: ou=5 passes and ou=6 needs a limit of 6. The loop row allows
  // INT_MAX hops, so only a repeated target can end it. With dead the referral itself is returned,
  // since no server was reached; spare goes on to its second URL, and gone returns the answer of
  // the last server.
  const struct {
    const char* ou;
    PoolOptions options;
    int code;
  } cases[] = {
      {"1", {.referral_hops = 0}, LDAP_REFERRAL},
      {"1", {.referral_hops = 1}, 0},
      {"2", {.referral_hops = 1}, DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED},
      {"2", {}, 0},
      {"2", {.version = LDAP_VERSION2}, 0},
      {"5", {}, 0},
      {"6", {}, DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED},
      {"6", {.referral_hops = 6}, 0},
      {"loop", {.referral_hops = INT_MAX}, DROVANE_LDAP_CLIENT_LOOP},
      {"dead", {}, LDAP_REFERRAL},
      {"spare", {}, 0},
      {"gone", {}, LDAP_NO_SUCH_OBJECT},
  };
  // Counted after the set-up, so a difference at the end would be a connection that some followed
  // referral left open.
  const size_t descriptors = open_descriptor_count();
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.ou << " with " << row.options.referral_hops << " hops");
    Message result;
    // The pool is a temporary and is gone before the uids are read, so the entries must not depend
    // on it.
    EXPECT_EQ(search(make_pool(near_.port(), row.options), kPeople, result, dn_of(row.ou).c_str()), row.code);
    EXPECT_EQ(result.uids(), row.code == 0 ? Strings{"zed"} : Strings{});
  }
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST_F(PoolReferrals, InARowCompleteRequestsThatHaveNoTimeLimit) {
  const std::string dn = "uid=dee," + dn_of("2");
  const std::string renamed = "uid=di," + dn_of("2");
  // The parent ou=2 is two hops away, so the entry is made under ou=people of far_.
  EXPECT_EQ(LdPool_Add_S(pool_.get(), dn.c_str(), Change(LDAP_MOD_ADD, "objectClass", "account").list), 0);
  EXPECT_EQ(LdPool_ModRDN2_S(pool_.get(), dn.c_str(), "uid=di", 1), 0);

  // The change is sent again when the caller's copy has long gone.
  LdPoolOp* started = nullptr;
  ASSERT_EQ(LdPool_Modify(pool_.get(), std::string(renamed).c_str(),
                          Change(LDAP_MOD_ADD, "l", std::string(40, 'x').c_str()).list, &started),
            0);
  const Operation op(started);
  Message result;
  int code = -1;
  EXPECT_EQ(LdPool_Result(op.get(), 0, nullptr, result.out(), &code), LDAP_RES_MODIFY);
  EXPECT_EQ(code, 0);
  // Asks far_ itself for the name under ou=people, which shows that the change arrived there under
  // the translated name and with its whole value.
  EXPECT_THAT(far_.values("uid=di," + dn_of("people"), "l"), ElementsAre(std::string(40, 'x')));

  EXPECT_EQ(LdPool_Compare_S(pool_.get(), renamed.c_str(), "uid", "di"), LDAP_COMPARE_TRUE);
  EXPECT_EQ(LdPool_Delete_S(pool_.get(), renamed.c_str()), 0);
  // No host in the URL means the pool's own server. The entry renamed to di was deleted above, so
  // zed alone is left.
  EXPECT_EQ(LdPool_URL_Search_S(pool_.get(), ("ldap:///" + dn_of("2") + "??one").c_str(), 0, result.out()),
            0);
  EXPECT_THAT(result.uids(), ElementsAre("zed"));
}

TEST_F(PoolReferrals, InsideASearchAddTheirEntriesOnceOrStayInTheResult) {
  const ReservedPort refusing;
  // The first reference takes three hops, ou=2, ou=1 and ou=people, all on far_, so the limit of 2
  // below is exceeded. The third leads back to the base being searched, and must not give max
  // again. The last reaches no server.
  load_references({far_.url() + "/" + dn_of("2"), far_.url() + "/" + kAnn, near_.url() + "/" + dn_of("mixed"),
                   "ldap://127.0.0.1:" + std::to_string(refusing.number()) + "/o=away"});
  const std::string base = dn_of("mixed");
  Message result;
  EXPECT_EQ(search(pool_, kPeople, result, base.c_str()), 0);
  EXPECT_THAT(result.uids(), UnorderedElementsAre("max", "zed", "ann"));
  EXPECT_EQ(search(make_pool(near_.port(), {.referral_hops = 2}), kPeople, result, base.c_str()),
            DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED);

  LdPoolOp* started = nullptr;
  // In a one-level search a reference is followed to its target entry alone. The one to ann gives
  // an entry beside max, while ou=people and ou=mixed have no uid and give none. The unreachable
  // one is handed over as a reference.
  ASSERT_EQ(LdPool_Search(pool_.get(), base.c_str(), LDAP_SCOPE_ONELEVEL, kPeople, nullptr, 0, &started), 0);
  const Operation op(started);
  std::vector<int> types;
  do {
    int code = -1;
    types.push_back(LdPool_Result(op.get(), 0, nullptr, result.out(), &code));
    ASSERT_EQ(code, 0);
  } while (types.back() != LDAP_RES_SEARCH_RESULT);
  EXPECT_THAT(types, ElementsAre(LDAP_RES_SEARCH_ENTRY, LDAP_RES_SEARCH_ENTRY, LDAP_RES_SEARCH_REFERENCE,
                                 LDAP_RES_SEARCH_RESULT));
}

// Each bind to a server that never answers would take its own limit, and a connect to a full queue as long as
// the kernel tries. The caller's time-out bounds them all, and the own server's entries and connection stay.
TEST_F(PoolReferrals, ThatNoServerAnswersEndWithinTheCallersTimeOutAndSpareTheOwnEntries) {
  const HostileLdapServer silent(Mode::kSilent);
  const HostileLdapServer bound(Mode::kBindThenSilent);
  const UnansweredPort full;
  const std::string to_full = "ldap://127.0.0.1:" + std::to_string(full.number()) + "/o=away";
  const auto to_silent = [&](const std::string& name) { return silent.url() + "/o=" + name; };
  const struct {
    const char* name;
    Strings references;
  } cases[] = {
      {"four",
       {to_silent("a") + "\nref: " + to_silent("b") + "\nref: " + to_silent("c") +
        "\nref: " + to_silent("d")}},
      {"full", {to_full}},
      {"bound", {bound.url() + "/o=away"}},
      {"two", {to_silent("e"), to_full}},
      {"tls", {"ldaps://127.0.0.1:" + std::to_string(silent.port()) + "/o=away"}},
  };
  for (const auto& [name, references] : cases) load_references(references, name);
  near_.load(referral_entry("whole", to_full));
  // Opens the pool's connection before the binds are counted, so a later bind to near_ would mean
  // that this connection was lost.
  EXPECT_EQ(search(pool_, kPeople, *std::make_unique<Message>(), kAnn), 0);
  // An answered request has been counted, the fixture's own included.
  const int binds = near_.requests(Slapd::Request::kBind);

  constexpr timeval kTimeOut = {2, 0};
  for (const auto& [name, references] : cases) {
    SCOPED_TRACE(name);
    Message result;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(LdPool_Search_ST(pool_.get(), dn_of(name).c_str(), LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0,
                               &kTimeOut, result.out()),
              0);
    // Four seconds at most, where waiting two seconds for each of the four silent servers would
    // take eight.
    EXPECT_LT(Clock::now() - start, 2 * std::chrono::seconds(kTimeOut.tv_sec));
    EXPECT_THAT(result.uids(), ElementsAre("max"));
    // The row four has four URLs in one reference and counts 1; the row two has two references and
    // counts 2.
    EXPECT_EQ(references_in(result.get()), static_cast<int>(references.size()));
  }

  // A search that is referred whole has nothing to give.
  Message result;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(LdPool_Search_ST(pool_.get(), dn_of("whole").c_str(), LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0,
                             &kTimeOut, result.out()),
            DROVANE_LDAP_TIMEOUT);
  EXPECT_LT(Clock::now() - start, 2 * std::chrono::seconds(kTimeOut.tv_sec));
  EXPECT_EQ(near_.requests(Slapd::Request::kBind), binds);
}

// A call that looks at what has arrived without waiting connects and binds to one server at most, and leaves
// the reference's other servers to the next call.
TEST_F(PoolReferrals, PolledWithoutWaitingTryOneServerOfAReferencePerCall) {
  const HostileLdapServer silent(Mode::kSilent);
  load_references({silent.url() + "/o=a\nref: " + silent.url() + "/o=b"});
  LdPoolOp* started = nullptr;
  ASSERT_EQ(LdPool_Search_Ext(pool_.get(), dn_of("mixed").c_str(), LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0,
                              nullptr, nullptr, nullptr, LDPOOL_DEFAULT, &started),
            0);
  const Operation op(started);
  constexpr timeval kZero = {0, 0};
  Clock::duration longest{};
  Strings uids;
  int references = 0;
  int code = -1;
  // Type 0 means that nothing has arrived yet, so the loop polls again until the final result.
  for (int type = 0; type != LDAP_RES_SEARCH_RESULT;) {
    Message message;
    const Clock::time_point start = Clock::now();
    type = LdPool_Result(op.get(), 0, &kZero, message.out(), &code);
    longest = std::max(longest, Clock::now() - start);
    ASSERT_GE(type, 0);
    ASSERT_LT(longest, std::chrono::seconds(30));
    for (const std::string& uid : message.uids()) uids.push_back(uid);
    references += type == LDAP_RES_SEARCH_REFERENCE ? 1 : 0;
  }
  EXPECT_LT(longest, std::chrono::seconds(15));  // one bind's limit, where two would take 20
  EXPECT_EQ(code, 0);
  EXPECT_THAT(uids, ElementsAre("max"));
  EXPECT_EQ(references, 1);
  // Both URLs were tried, although no single call took as long as two binds.
  EXPECT_EQ(silent.count("bind"), 2);
}

// Neither the size limit that a caller gives nor the directory's own binds a server that a referral names.
TEST_F(PoolReferrals, FromAServerThatFloodsKeepNoMoreThanTheSizeLimit) {
  const HostileLdapServer flooding(Mode::kFlood);
  load_references({flooding.url() + "/o=away"});
  constexpr int kLimit = 5;
  const timeval patience = {30, 0};
  Message result;
  EXPECT_EQ(LdPool_Search_Ext_S(pool_.get(), dn_of("mixed").c_str(), LDAP_SCOPE_SUBTREE, kPeople, nullptr, 0,
                                nullptr, nullptr, &patience, kLimit, result.out()),
            LDAP_SIZELIMIT_EXCEEDED);
  // The own entry max and five from the flooding server: the limit of 5 holds for the referred
  // search by itself.
  EXPECT_EQ(entries_in(result.get()), 1 + kLimit);
}

TEST_F(PoolReferrals, InsideASearchWhoseServerFailsStayInTheResultBesideTheOwnEntries) {
  const HostileLdapServer dropping(Mode::kDrop);
  const HostileLdapServer negative(Mode::kNegative);
  const Strings urls = {far_.url() + "/" + dn_of("missing"), dropping.url() + "/o=away",
                        negative.url() + "/o=away"};
  for (size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    // A fresh ou for each round keeps the reference of one failure out of the next search.
    const std::string ou = "part" + std::to_string(i);
    near_.load("dn: " + dn_of(ou) + "\nobjectClass: organizationalUnit\n\ndn: uid=max," + dn_of(ou) +
               "\nobjectClass: account\n\n" + referral_entry("away,ou=" + ou, urls[i]));
    Message result;
    // A missing base fails a search that is referred whole, as the gone row shows, but leaves this
    // one at 0.
    EXPECT_EQ(search(pool_, kPeople, result, dn_of(ou).c_str()), 0);
    EXPECT_THAT(result.uids(), ElementsAre("max"));
  }
}

TEST_F(PoolReferrals, ToAServerThatDropsTheRequestFailOnceAndSpareThePoolsConnections) {
  const HostileLdapServer dropping(Mode::kDrop);
  near_.load(referral_entry("drop", dropping.url() + "/o=away"));
  const std::string dn = "uid=dee," + dn_of("drop");
  fill(pool_, 4);
  // Each new connection binds, and an answered request has been counted.
  const int binds = near_.requests(Slapd::Request::kBind);

  EXPECT_EQ(LdPool_Modify_S(pool_.get(), dn.c_str(), Change(LDAP_MOD_ADD, "l", "x").list), LDAP_REFERRAL);
  // A dropped change may already have been carried out, so it must not be sent twice.
  EXPECT_EQ(dropping.count("modify"), 1);
  // Uses all four connections again. Had the drop been taken for a failure of the pool's own
  // server, new ones would have to bind here.
  fill(pool_, 4);
  EXPECT_EQ(near_.requests(Slapd::Request::kBind), binds);
}

}  // namespace
}  // namespace drovane::test
