/*
 * Checks in which language an error text comes back once the language plugin is installed. Tests
 * compile message bundles into a temporary instance directory, install the plugin with a
 * comma-separated list of languages, and ask for texts by language number. Numbers 0 and 1 are
 * i-default and en, and the configured languages follow from 2 in their order. The directory must
 * hold the bundles before the texts are looked up.
 */
#include <drovane/errors.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/c_results.h"
#include "support/child_process.h"
#include "support/files.h"

namespace drovane::test {
namespace {

class ErrorTranslation : public testing::Test {
 protected:
  void compile_bundle(const std::string& table, const std::string& language, const std::string& messages) {
    const std::string directory = instance_.path("bin/msg/bundles/" + table);
    std::filesystem::create_directories(directory);
    const std::string source = instance_.write(language + ".txt", language + " { " + messages + " }");
    run_checked({"genrb", "--encoding", "UTF-8", "--destdir", directory, source});
  }

  void install(const char* languages) { et_install_language_plugin(instance_.path().c_str(), languages); }

 private:
  TempDir instance_;
};

TEST_F(ErrorTranslation, CoversTablesInstalledBeforeAndAfterThePlugin) {
  compile_bundle("domainMap_err", "de", R"(DMAP_ENOENT { "Eintrag nicht gefunden" })");
  compile_bundle("verifypass_err", "de", R"(VERIFYPASS_PASSWORD_INCORRECT { "Ungültiges Passwort 🔑" })");
  compile_bundle("verifypass_err", "fr", R"(VERIFYPASS_PASSWORD_INCORRECT { "Mot de passe erroné" })");
  dmap_InitializePRErrorTable();
  // Stands between the two table installations on purpose, as both orders have to work. de becomes
  // 2, fr 3 and de-AT 4.
  install("de,fr,de-AT");
  vpwd_InitializePRErrorTable();

  EXPECT_STREQ(PR_ErrorToString(DMAP_ENOENT, 2), "Eintrag nicht gefunden");
  EXPECT_STREQ(PR_ErrorToString(VERIFYPASS_PASSWORD_INCORRECT, 2), "Ungültiges Passwort 🔑");
  EXPECT_STREQ(PR_ErrorToString(VERIFYPASS_PASSWORD_INCORRECT, 3), "Mot de passe erroné");
  // There is no bundle for de-AT, so the text comes from de.
  EXPECT_STREQ(PR_ErrorToString(DMAP_ENOENT, 4), "Eintrag nicht gefunden");
}

TEST_F(ErrorTranslation, GivesEnglishForWhateverIsMissingEvenInAGermanEnvironment) {
  // A bundle library may fall back to the locale of the process. Here that would be German, and it
  // must not show up for the other languages.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  compile_bundle("verifypass_err", "de", R"(VERIFYPASS_USER_UNKNOWN { "Benutzer unbekannt" }
                                            VERIFYPASS_NO_UID:int { 7 })");
  install("de,fr");
  ldap_InitializePRErrorTable();
  vpwd_InitializePRErrorTable();

  EXPECT_STREQ(PR_ErrorToString(VERIFYPASS_USER_UNKNOWN, 2), "Benutzer unbekannt");
  // In turn: i-default, en, fr without a bundle, the first number past the list, and the largest
  // number there is.
  for (const PRLanguageCode language : {0U, 1U, 3U, 4U, ~0U}) {
    EXPECT_STREQ(PR_ErrorToString(VERIFYPASS_USER_UNKNOWN, language), "User unknown") << language;
  }
  EXPECT_STREQ(PR_ErrorToString(VERIFYPASS_DOMAIN_UNKNOWN, 2), "Domain unknown");
  // The bundle has this key, but as an integer and not a string, so it counts as missing.
  EXPECT_STREQ(PR_ErrorToString(VERIFYPASS_NO_UID, 2), "Cannot get value of uid attribute");
  EXPECT_STREQ(PR_ErrorToString(LDAPSDK_BUSY, 2), "DSA is busy");
}

// A configured tag names a file under the bundles; one that could name another file must not open any.
TEST_F(ErrorTranslation, ATagThatIsNoLanguageOpensNoBundle) {
  compile_bundle("domainMap_err", "de", R"(DMAP_ENOENT { "Eintrag nicht gefunden" })");
  compile_bundle("elsewhere", "planted", R"(DMAP_ENOENT { "planted" })");
  // From the directory of the domainMap_err bundles, the first tag would lead to the planted one
  // next to it. A refused tag keeps its place in the numbering, which is why de is 3.
  install("../elsewhere/planted,de,/elsewhere/planted,..%2Felsewhere");
  dmap_InitializePRErrorTable();

  EXPECT_EQ(to_strings(PR_ErrorLanguages()), (Strings{"i-default", "en", "../elsewhere/planted", "de",
                                                      "/elsewhere/planted", "..%2Felsewhere"}));
  for (const PRLanguageCode language : {2U, 4U, 5U}) {
    EXPECT_STREQ(PR_ErrorToString(DMAP_ENOENT, language), "Entry not found") << language;
  }
  EXPECT_STREQ(PR_ErrorToString(DMAP_ENOENT, 3), "Eintrag nicht gefunden");
}

TEST_F(ErrorTranslation, AnEnglishBundleLeavesTheDefaultLanguageAlone) {
  compile_bundle("domainMap_err", "en", R"(DMAP_AOK { "All is well" })");
  install(nullptr);
  dmap_InitializePRErrorTable();

  EXPECT_STREQ(PR_ErrorToString(DMAP_AOK, PR_LANGUAGE_EN), "All is well");
  EXPECT_STREQ(PR_ErrorToString(DMAP_AOK, PR_LANGUAGE_I_DEFAULT), "Success");
}

TEST_F(ErrorTranslation, TheFirstCallFixesTheLanguages) {
  // Blanks around a tag and text after it are dropped, and so is a repeated en. The fourth row
  // shows the cap: 2 built-in languages and 197 more, so de behind 250 commas is lost. In the last
  // row "de", 506 spaces, a comma and "fr" make 511 characters, and what follows is not read.
  const std::pair<std::string, Strings> cases[] = {
      {"", {}},
      {" en , de\t,\tfr ", {"de", "fr"}},
      {"de comment,,fr, ", {"de", "", "fr"}},
      {std::string(250, ',') + "de", Strings(197, "")},
      {"de" + std::string(506, ' ') + ",frxx,it", {"de", "fr"}},
  };
  for (const auto& row : cases) {
    Strings expected = {"i-default", "en"};
    expected.insert(expected.end(), row.second.begin(), row.second.end());
    // The languages are fixed once per process, so each row needs a process of its own. Failures
    // inside it reach the test through the exit code.
    ChildProcess process([&] {
      install(row.first.c_str());
      install("ja");
      dmap_InitializePRErrorTable();
      EXPECT_EQ(to_strings(PR_ErrorLanguages()), expected);
      return HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(process.wait(), 0) << row.first;
  }
}

}  // namespace
}  // namespace drovane::test
