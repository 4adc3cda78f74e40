/*
 * Tests the glue through the SASL library's own view of a connection: call() runs an entry of the
 * callback list the connection carries, and offered() asks a fresh connection for its mechanisms.
 * The fixture's connection is made before the settings change, so option() shows that changes
 * reach connections that already exist.
 */
#include <gmock/gmock.h>

#include "support/sasl_site.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class SaslGlue : public ::testing::Test {
 protected:
  // Calls the connection's callback as the SASL library would.
  template <typename Signature, typename... Arguments>
  void call(unsigned long id, Arguments... arguments) {
    // The search below stops only at a match, so id must be one that the list contains.
    const void* list = nullptr;
    sasl_getprop(connection_.get(), SASL_CALLBACK, &list);
    const auto* entry = static_cast<const sasl_callback_t*>(list);
    while (entry->id != id) ++entry;
    // The list stores every callback under one generic function type. Signature must be the
    // entry's real type, or the call is undefined.
    const auto function = reinterpret_cast<Signature*>(reinterpret_cast<void (*)()>(entry->proc));
    EXPECT_EQ(function(entry->context, arguments...), SASL_OK);
  }

  const char* option(const char* plugin, const char* name) {
    // A start value other than null tells an answer of null, as expected for "restrict", from no
    // answer.
    const char* value = "unset";
    call<sasl_getopt_t>(SASL_CB_GETOPT, plugin, name, &value, nullptr);
    return value;
  }

  std::string offered(const SaslPeer& peer = {}) const {
    const SaslConnection connection = site_.connect(peer);
    const char* list = "";
    sasl_listmech(connection.get(), nullptr, " ", " ", " ", &list, nullptr, nullptr);
    // The list belongs to the connection, so it is copied before the connection goes.
    return list;
  }

  UserDirectory directory_;
  SaslSite site_{directory_};
  SaslConnection connection_ = site_.connect();
};

TEST_F(SaslGlue, AnswersOptionsFromTheConfigurationWithValuesThatLast) {
  const char* enable = option("ldap", "enable");
  EXPECT_STREQ(option("ANONYMOUS", "User"), "anonymous");
  EXPECT_STREQ(option(nullptr, "translate"), "this_plugin_does_not_exist");
  EXPECT_EQ(option(nullptr, "restrict"), nullptr);

  site_.instance.set({{"service.imap.allowanonymouslogin", "on"},
                      {"service.imap.plaintextmincipher", "-1"},
                      {"sasl.default.scram.cost", "7"}});
  EXPECT_STREQ(option("ldap", "enable"), "LDAP/*,ANONYMOUS/*");
  // A minimum of -1 turns into 99999 for both plaintext mechanisms. A "restrict" set in the
  // configuration then replaces this derived value.
  EXPECT_STREQ(option(nullptr, "restrict"), "PLAIN:99999,LOGIN:99999");
  EXPECT_STREQ(option("SCRAM", "Cost"), "7");
  site_.instance.set({{"sasl.default.restrict", "PLAIN:56"}});
  EXPECT_STREQ(option(nullptr, "restrict"), "PLAIN:56");
  EXPECT_STREQ(enable, "LDAP/*");
}

TEST_F(SaslGlue, OffersOnlyWhatItWouldAccept) {
  EXPECT_THAT(offered(), AllOf(HasSubstr(" PLAIN "), Not(HasSubstr("ANONYMOUS")), Not(HasSubstr("NTLM"))));
  site_.instance.set(
      {{"service.imap.allowanonymouslogin", "on"}, {"service.imap.plaintextmincipher", "128"}});
  EXPECT_THAT(offered(), AllOf(HasSubstr(" ANONYMOUS "), Not(HasSubstr(" PLAIN "))));
  EXPECT_THAT(offered({.tls_strength = 128}), HasSubstr(" PLAIN "));

  // A configured list is taken as far as the policy allows, and follows the configuration.
  site_.instance.set({{"sasl.default.mech_list", "CRAM-MD5 NTLM PLAIN"}});
  EXPECT_EQ(offered({.tls_strength = 128}), " CRAM-MD5 PLAIN ");
  site_.instance.set({{"sasl.default.mech_list", "LOGIN"}});
  EXPECT_EQ(offered({.tls_strength = 128}), " LOGIN ");
}

TEST_F(SaslGlue, LogsMessagesWithoutControlCharactersAndNeverTraces) {
  StderrCapture log;
  call<sasl_log_t>(SASL_CB_LOG, SASL_LOG_FAIL, "one\ntwo");
  call<sasl_log_t>(SASL_CB_LOG, SASL_LOG_PASS, "password");
  // The log has to end with the first message, so the SASL_LOG_PASS one after it has left nothing.
  EXPECT_THAT(log.take(), EndsWith("Account Notice: SASL ident one?two\n"));
}

TEST_F(SaslGlue, StartsTheLibraryOnce) {
  const SaslSite second(directory_);
  // A second site is fine, a second start of the library is not. The death test runs in a child
  // process, so this one goes on.
  EXPECT_DEATH(saslglue_init_onetime("test", 0, nullptr), "inited == 0");
}

}  // namespace
}  // namespace drovane::test
