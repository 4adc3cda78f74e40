/*
 * These tests run the TLS set-up of the daemon against a site's certificate database and check its
 * result, its messages on stderr and what it leaves in the `config` directory. Most go through
 * prot_ssl_init(), which reads the options of the current `instance`; one hands qv_MakeSSLModel()
 * its arguments directly. Set-up succeeds at most once in a process, so the table of
 * configurations forks a child for each row, while other tests set TLS up in their own process.
 * The last two tests call helpers that need no server.
 */
#include <cert.h>
#include <drovane/sslinit.h>
#include <keyhi.h>
#include <secerr.h>
#include <ssl.h>
#include <sslproto.h>

#include <filesystem>

#include "support/stderr_capture.h"
#include "tls/tls_server.h"

namespace drovane::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::string kToken = "encryption.rsa.hvssltoken";
// Messages name a certificate by token and nickname: the token `Card` with the nickname left alone
// is reported as `Card:Server-Cert`.
const std::string kNickname = "encryption.rsa.hvsslpersonalityssl";
const std::string kCiphers = "service.imap.ssl.ssl3.ciphers";
const std::string kDatabase = "service.imap.ssl.certdb.path";
const std::string kPassword = "service.imap.ssl.certdb.password";

using TlsSetUp = TlsServerTest;

// Each row changes a working configuration and gives the outcome of set-up in a process that has
// not tried it before. Whether it succeeds or fails, sslpassword.conf must be gone afterwards.
TEST_F(TlsSetUp, GivesItsResultAndMessageAndLeavesNoPasswordFile) {
  site.database.add_with_key(site.authority.issue({{"CN", "elliptic"}}), "Elliptic");
  site.database.add_without_key(site.authority.issue({{"CN", "keyless"}}), "Keyless");
  // Only the beginning of three option names; the rows append `activation`, `token` or
  // `personalityssl`.
  const std::string second = "encryption.fortezza.hvssl";
  // Stops at the bracket before the error code, so that a row need not fix the code. The row for
  // `Nobody` appends `0)` and so demands zero.
  const auto error = [](const std::string& message) {
    return "Error: SSL initialization error: " + message + " (";
  };

  const struct {
    Options changes;
    // Success does not rule out a message: with `Keyless` the first certificate has no private
    // key, but the second family supplies Server-Cert, so set-up warns and goes on.
    bool succeeds;
    // Part of the one line expected on stderr, or empty when nothing at all may be logged.
    std::string message;
  } cases[] = {
      {{}, true, ""},
      {{{kToken, ""}}, true, ""},
      {{{kToken, "INTERNAL (Software)"}}, true, ""},
      {{{kToken, "Internal (Software) Token"}}, true, ""},
      {{{kCiphers, "blank"}, {"encryption.hvssl2Ciphers", "RC4EXPORT"}}, true, ""},
      {{{kNickname, "Keyless"},
        {second + "activation", "on"},
        {second + "token", ""},
        {second + "personalityssl", "Server-Cert"}},
       true,
       error("couldn't find private key")},

      {{{"service.imap.ssl.usessl", "off"}}, false, ""},
      {{{"encryption.rsa.hvsslactivation", "OFF"}}, false, ""},
      {{{kDatabase, "NONE"}}, false, ""},
      {{{second + "activation", "on"}},
       false,
       error("failed to get token name for the fortezza cipher family")},
      {{{second + "activation", "on"}, {second + "token", "internal"}},
       false,
       error("failed to get certificate name for the fortezza cipher family")},
      {{{"local.instancedir", "/dev/null"}}, false, error("unable to fopen sslpassword.conf")},
      {{{kDatabase, "/dev/null"}}, false, "Error: NSS_Init() failed for path /dev/null, PR_GetError() = -8"},
      {{{kCiphers, ""}}, false, error("no ciphers are enabled")},
      {{{kCiphers, "rc, rc4x, no rc4,, "}}, false, error("no ciphers are enabled")},
      {{{kNickname, "Nobody"}}, false, error("Didn't find certificate Nobody") + "0)"},
      {{{kToken, "Card"}}, false, error("Didn't find certificate Card:Server-Cert")},
      {{{kPassword, "wrong"}}, false, error("couldn't find private key")},
      {{{kPassword, ""}}, false, error("couldn't find private key")},
      {{{kNickname, "Elliptic"}}, false, error("ConfigSecureServer failed")},
      {{{"service.imap.ssl.cachedir", "/dev/null"}}, false, error("sessionidcacheinit failed")},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(config_text(row.changes));
    instance.emplace(site.options(row.changes));
    for (const auto& [name, value] : row.changes) {
      // A configuration file cannot hold an empty value.
      const char* const empty[] = {"", nullptr};
      // Set in the instance's cache before the fork, so the child sees the empty value too.
      if (value.empty()) config_set_values(instance->cache(), name.c_str(), empty, 0, 0);
    }
    // Has to be in place before the child starts, since it is the child's messages that are
    // collected.
    StderrCapture log;
    // The sum checks both values at once: success gives 0 + 1 = 1 and failure -1 + 0 = -1. A
    // result that disagrees with `prot_ssl_available` gives 0, which no row accepts. An exit
    // status keeps only eight bits, so -1 arrives as 255 and the cast to int8_t turns it back.
    ChildProcess process([] { return prot_ssl_init("imap", nullptr) + prot_ssl_available; });
    EXPECT_EQ(static_cast<int8_t>(process.wait()), row.succeeds ? 1 : -1);

    const std::string logged = log.take();
    EXPECT_THAT(logged, HasSubstr(row.message));
    // Every string contains the empty one, so for a silent row this count is the check that
    // matters. For the others it rules out a second message.
    EXPECT_EQ(std::ranges::count(logged, '\n'), row.message.empty() ? 0 : 1) << logged;
    EXPECT_THAT(list_directory(instance->directory().path("config")), ElementsAre("msg.conf"));
  }
}

TEST_F(TlsSetUp, DoesNotWriteThePasswordThroughALinkLeftInTheFilesPlace) {
  instance.emplace(site.options());
  const std::string bait = site.files.write("bait", "");
  // The link takes the name under which set-up writes the password. Had it been followed, the
  // password would be in `bait`; instead `bait` stays empty and the link is gone.
  std::filesystem::create_symlink(bait, instance->directory().path("config/sslpassword.conf"));

  EXPECT_EQ(prot_ssl_init("imap", nullptr), 0);
  EXPECT_EQ(read_file(bait), "");
  EXPECT_THAT(list_directory(instance->directory().path("config")), ElementsAre("msg.conf"));
}

TEST_F(TlsSetUp, RunsOnceAndKeepsServingAfterASecondCall) {
  start();
  StderrCapture log;
  // The message ends with the current NSPR error, so it is cleared to make the `(0)` predictable.
  PR_SetError(0, 0);
  EXPECT_EQ(prot_ssl_init("imap", nullptr), -1);
  EXPECT_THAT(log.take(), HasSubstr("SSL initialization error: MakeSSLModel can only be called once (0)"));

  // Started before the session, whose constructor waits for a connection. The session is also
  // destroyed first, which closes the socket that the client waits on.
  const Client client(site, port, {});
  Session session(port);
  ASSERT_TRUE(session.start_tls());
  EXPECT_EQ(prot_ssl_force_handshake(session.tls), 0);
}

// Commas part the items, and letter case and leading blanks do not matter. The first item of the
// second list holds two names but enables only the one it begins with, so 3DES stays off. The name
// ending in `SHA2` is not taken for the suite ending in `SHA`. The ECDHE suite is on although no
// item names it.
TEST_F(TlsSetUp, EnablesTheSuitesThatItemsOfTheListBeginWith) {
  start({{"encryption.hvssl2Ciphers", "rc4,RSA_RC4_128_MD5"},
         {kCiphers,
          " ssl_rsa_with_null_sha rsa_3des_sha, SSL_RSA_WITH_RC4_128_SHA2,SSL_DHE_RSA_WITH_DES_CBC_SHA"}});
  const std::pair<PRInt32, bool> suites[] = {
      {TLS_RSA_WITH_RC4_128_MD5, true},     {TLS_RSA_WITH_NULL_SHA, true},
      {TLS_DHE_RSA_WITH_DES_CBC_SHA, true}, {TLS_RSA_WITH_3DES_EDE_CBC_SHA, false},
      {TLS_RSA_WITH_RC4_128_SHA, false},    {TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, true},
  };
  for (const auto& [suite, expected] : suites) {
    PRBool enabled = PR_FALSE;
    // Reads the default of the whole process, so no connection is needed.
    ASSERT_EQ(SSL_CipherPrefGetDefault(suite, &enabled), SECSuccess);
    EXPECT_EQ(enabled, expected) << suite;
  }
}

TEST_F(TlsSetUp, TakesACallersPinObjectWarningFunctionAndArrays) {
  instance.emplace(Options{{kDatabase, site.database.path()}});
  const std::string pin_file =
      site.files.write("pin", "Card: 1234\nInternal (Software) Token: " + site.database.password());
  SVRCOREFilePinObj* pin = nullptr;
  ASSERT_EQ(SVRCORE_CreateFilePinObj(&pin, pin_file.c_str()), 0);
  // Removed before the password is asked for, so the key can be found only if the object kept what
  // it read when it was created.
  std::filesystem::remove(pin_file);

  Strings warnings;
  // Captures nothing, so it converts to a plain function pointer; the list reaches it through the
  // first argument.
  const auto warn = [](void* list, const char* message) {
    static_cast<Strings*>(list)->emplace_back(message);
  };
  // The list ends with a null pointer. A name that is not found costs a warning but no slot:
  // Server-Cert is second here, yet its certificate and key land at index 0.
  const char* names[] = {"internal:Nobody", "Server-Cert", nullptr};
  CERTCertificate* certificates[2] = {};
  SECKEYPrivateKey* keys[2] = {};
  PRFileDesc* model = nullptr;
  ASSERT_EQ(qv_MakeSSLModel(nullptr, nullptr, nullptr, pin, "fortezza", names, nullptr, 0, 0, 0, warn,
                            &warnings, certificates, keys, &model, "imap"),
            0);
  EXPECT_THAT(warnings, ElementsAre("Didn't find certificate Nobody"));
  EXPECT_STREQ(certificates[0]->subjectName, "CN=localhost");
  EXPECT_EQ(SECKEY_GetPrivateKeyType(keys[0]), rsaKey);

  // The certificate, the key, the model and the pin object are the caller's to release.
  CERT_DestroyCertificate(certificates[0]);
  SECKEY_DestroyPrivateKey(keys[0]);
  EXPECT_EQ(PR_Close(model), PR_SUCCESS);
  SVRCORE_DestroyFilePinObj(pin);
  EXPECT_EQ(SVRCORE_CreateFilePinObj(&pin, pin_file.c_str()), -1);
}

TEST(TlsWarning, IsOnlyANoticeWhenThereIsNoDatabase) {
  StderrCapture log;
  // This error code makes sslinit_warn() print the notice in place of the text it is given.
  PR_SetError(SEC_ERROR_BAD_DATABASE, 0);
  sslinit_warn(nullptr, "anything");
  EXPECT_THAT(log.take(),
              testing::EndsWith("General Notice: Not initializing SSL: no certificate installed\n"));
}

// The comparison ends without a difference when the count or the first string runs out, so the
// first string may be a mere beginning of the second, but not the other way round.
TEST(TlsNames, CompareWithoutLetterCaseUpToACount) {
  EXPECT_EQ(qv_strncasecmp("RC4", "rc4", 10), 0);
  EXPECT_EQ(qv_strncasecmp("RC4", "rc4export", 3), 0);
  EXPECT_EQ(qv_strncasecmp("RC4", "rc4Export", 4), 0);
  EXPECT_EQ(qv_strncasecmp("RC4", "rc4export", 10), 0);
  // Here the second string ends first: 'e' minus its terminating zero is 'e'.
  EXPECT_EQ(qv_strncasecmp("rc4export", "RC4", 10), 'e');
  // Bytes count as unsigned and letters as lower case: 196 - 97 = 99, where a signed char would
  // give a negative result.
  EXPECT_EQ(qv_strncasecmp("\xc4", "A", 1), 0xc4 - 'a');
  EXPECT_EQ(qv_strncasecmp("a", "b", -1), 0);
}

}  // namespace
}  // namespace drovane::test
