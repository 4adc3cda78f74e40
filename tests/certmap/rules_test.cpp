/*
 * Exercises the rule file itself: parsing it, looking up records, editing them in memory and
 * saving them, without a directory server. The rules are shared state in the library, so the
 * helpers take no handle and act on whatever was loaded last. Many tests compare the printed form
 * of the rules before and after a step, which shows a change in any printed record. The editing
 * tests work on a file in a directory of their own and move between load, change, save and reload.
 */
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>
#include <random>

#include "certmap/fixtures.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;

using Properties = std::vector<std::pair<const char*, const char*>>;

// Hands the properties over as the full new set of a record and frees the list whatever the code.
// A null value is a property without a value; null for both name and issuer means the default
// record.
int modify(const char* name, const char* issuer_dn, const Properties& properties) {
  ldapu_list* list;
  ldapu_list_alloc(&list);
  for (const auto& [property, value] : properties) {
    ldapu_propval* pair;
    ldapu_propval_alloc(property, value, &pair);
    ldapu_list_add_info(list, pair);
  }
  const int code = ldapu_certinfo_modify(name, issuer_dn, list);
  ldapu_propval_list_free(list);
  return code;
}

// The record still belongs to the loaded rules, so it must not be used after they are replaced. An
// issuer without a record gives null, while a null or empty issuer gives the default record.
ldapu_certinfo* record_of(const char* issuer_dn) {
  ldapu_certinfo* record;
  ldapu_issuer_certinfo(issuer_dn, &record);
  return record;
}

// The library prints to stderr, so that stream is captured for the time of the call.
std::string described_rules() {
  StderrCapture capture;
  ldapu_certmap_conf_print();
  return capture.take();
}

TEST(MappingFile, ReportsItsFirstFault) {
  const std::string block = "certmap a o=A\n";
  // Most later cases add a little to this text or to the block, so that each gets past the check
  // before it and fails at the next one.
  const std::string with_plugin = block + "a:library " CERTMAP_PLUGIN "\n";
  const std::pair<std::string, int> cases[] = {
      {"certmap default\n", LDAPU_SUCCESS},
      {"directory a o=A\n", LDAPU_ERR_ILLEGAL_DIRECTIVE},
      {"certmap a\n", LDAPU_ERR_NO_ISSUER_IN_RULES},
      {block + "a:\n", LDAPU_ERR_MISSING_PROPERTY_NAME},
      {block + "a:verifycert yes\n", LDAPU_ERR_BAD_VERIFYCERT_VALUE},
      {block + "a:library\n", LDAPU_ERR_MISSING_LIBRARY_NAME},
      {block + "a:InitFn plugin_init\n", LDAPU_ERR_MISSING_LIBRARY_NAME},
      {block + "a:library /nonexistent/plugin.so\n", LDAPU_ERR_UNABLE_TO_LOAD_PLUGIN},
      {with_plugin, LDAPU_ERR_PLUGIN_NEEDS_INITFN},
      {with_plugin + "a:InitFn\n", LDAPU_ERR_MISSING_INITFN_NAME},
      {with_plugin + "a:InitFn absent\n", LDAPU_ERR_INITFN_NOT_IN_PLUGIN},
      {with_plugin + "a:InitFn plugin_init\n", LDAPU_CERT_MAP_INITFN_FAILED},
  };
  // The last case finds and calls plugin_init, but its record has no host property, so the plugin
  // itself declines.
  for (const auto& [text, code] : cases) EXPECT_EQ(load_rules(text), code) << text;
}

TEST(MappingFile, FillsTheRecords) {
  // The default record appears twice and the later one replaces the first, so FilterComps cn is
  // gone from the printout. An alias is stored in small letters (OU=department), an empty one
  // counts as none (E, MAIL), and title, which is not a known component, becomes UNKNOWN.
  ASSERT_EQ(load_rules("certmap default default\ndefault:FilterComps cn\n"
                       "certmap a cn=CA , o=A\n"
                       "a:dncomps CN, ou = Department title,e=,mail = , dc\na:FilterComps\na:VerifyCert\n"
                       "certmap DEFAULT\n"),
            LDAPU_SUCCESS);
  // "<absent>" and "<empty>" must stay apart, because an absent DNComps lets the whole subject
  // serve as the DN and an empty one does not.
  EXPECT_EQ(described_rules(),
            "Printing cert mapinfo: \"DEFAULT\" ...\n\tissuerDN = \"<NULL>\"\n"
            "\tParsed dncomps: <absent>\n\tParsed filtercomps: <absent>\n\tNo propval pairs\n"
            "Printing cert mapinfo: \"a\" ...\n\tissuerDN = \"cn=CA,o=A\"\n"
            "\tParsed dncomps:  CN OU=department UNKNOWN E MAIL DC\n\tParsed filtercomps: <empty>\n"
            "\tPrinting propval pairs: ...\n"
            "\tprop = \"dncomps\", \tval = \"CN, ou = Department title,e=,mail = , dc\"\n"
            "\tprop = \"FilterComps\", \tval = \"<NULL>\"\n\tprop = \"VerifyCert\", \tval = \"<NULL>\"\n");
  // VerifyCert without a value means on. The lookup ignores case and takes a semicolon for a
  // comma.
  EXPECT_EQ(record_of("CN=ca;O=a")->verify_cert, 1);
  // Part of an issuer's name must not match the whole.
  EXPECT_EQ(record_of("o=A"), nullptr);
  EXPECT_EQ(record_of(""), record_of("Default"));

  // After this there are no rules left, and printing reports an error instead of an empty list.
  ldaputil_exit();
  EXPECT_EQ(ldapu_certmap_conf_print(), LDAPU_ERR_WRONG_ARGUMENTS);
}

TEST(MappingFile, NormalisesIssuers) {
  // On the left the issuer as written, on the right as stored. Blanks around parts go and those
  // inside a value stay; a backslash before an ordinary letter is dropped, as is text between a
  // closing quote and the next separator. In the last case a lone backslash at the end stands for
  // itself.
  const std::pair<std::string, const char*> cases[] = {
      {"o = A  b ; ou=B + c n=x", "o=A  b,ou=B+cn=x"},
      {R"(o=\a\,b\;\+\"c)", R"(o=a\,b\;\+\"c)"},
      {R"(o= " a\, \"b" junk ; ou=c)", R"(o=\ a\, \"b,ou=c)"},
      // RFC 4514 escapes and the double quotes of NSS spell the same names.
      {R"(CN=Example CA, O=Example\, Inc., C=US)", R"(CN=Example CA,O=Example\, Inc.,C=US)"},
      {R"(CN=Example CA,O="Example, Inc.",C=US)", R"(CN=Example CA,O=Example\, Inc.,C=US)"},
      {R"(o=Example\2c Inc\2E\0A)", R"(o=Example\, Inc.\0a)"},
      // A space at the end of a value is hex, since the reader drops blanks at the end of a line.
      {R"(cn=" CA ",o=a\0ab)", R"(cn=\ CA\20,o=a\0ab)"},
      {R"(cn=\ CA\  , o=\#1\<2\=)", R"(cn=\ CA\20,o=\#1<2=)"},
      {R"(cn=Trail\ )", R"(cn=Trail\20)"},
      // Unquoted, a leading "#" stands for the hex of an encoding.
      {R"(cn="#1A" , o=#1A+ou=a#)", R"(cn=\#1A,o=#1A+ou=a#)"},
      {R"(cn=a\)", R"(cn=a\\)"},
  };
  for (const auto& [written, stored] : cases) {
    ASSERT_EQ(load_rules("certmap a " + written), LDAPU_SUCCESS);
    // Stops here on a missing record, since the next line reads through the pointer.
    ASSERT_NE(record_of(written.c_str()), nullptr) << written;
    EXPECT_STREQ(record_of(written.c_str())->issuer_dn, stored);
    // The stored form must lead to the same record as the written one; otherwise a name read back
    // from a record would no longer find it.
    EXPECT_EQ(record_of(stored), record_of(written.c_str())) << written;
  }
}

TEST(MappingFile, CanGiveTheDefaultRecordWithoutActingOnIt) {
  const TempDir directory;
  const std::string path = directory.write("certmap.conf", "certmap a o=A\n");
  EXPECT_EQ(certmap_read_default_certinfo(path.c_str()), LDAPU_ERR_DBNAME_IS_MISSING);
  // An ordinary load of this text would try to open the library and fail. This reader only stores
  // the property, so its value can be shown without running the plugin.
  write_file(path, "certmap a o=A\ncertmap default default\ndefault:library /nonexistent\n");
  ASSERT_EQ(certmap_read_default_certinfo(path.c_str()), LDAPU_SUCCESS);
  char* value;
  EXPECT_EQ(ldapu_certmap_info_attrval(record_of(nullptr), "LIBRARY", &value), LDAPU_SUCCESS);
  EXPECT_EQ(take_string(value), "/nonexistent");
  // Only the default record is kept, although the file names another issuer.
  EXPECT_EQ(record_of("o=A"), nullptr);
}

TEST(MappingRules, FallBackToTheDefaultHookAndThenTheBuiltInOne) {
  // The hooks are never called here; only their addresses are compared.
  const ldapu_cert_verifyfn own = [](auto, auto, auto, auto, auto) { return 1; };
  const ldapu_cert_verifyfn shared = [](auto, auto, auto, auto, auto) { return 2; };
  ASSERT_EQ(load_rules("certmap default default\ncertmap a o=A\ncertmap b o=B\n"), LDAPU_SUCCESS);
  // A hook needs a record to hang on, and o=C has none. Reading is more lenient: at the end the
  // same issuer gets the default record's hook.
  EXPECT_EQ(ldapu_set_cert_verifyfn("o=C", own), LDAPU_FAILED);
  EXPECT_EQ(ldapu_set_cert_verifyfn("o=A", own), LDAPU_SUCCESS);
  // At this point neither b nor the default record has a hook, so the built-in function answers.
  // Once the default gets one, b follows it.
  EXPECT_EQ(ldapu_get_cert_verifyfn("o=B"), &ldapu_cert_verifyfn_default);
  EXPECT_EQ(ldapu_set_cert_verifyfn(nullptr, shared), LDAPU_SUCCESS);
  // Replacing the properties of a record must not drop the hook set on it.
  EXPECT_EQ(modify("a", "o=A", {}), LDAPU_SUCCESS);
  EXPECT_EQ(ldapu_get_cert_verifyfn("o=A"), own);
  EXPECT_EQ(ldapu_get_cert_verifyfn("o=B"), shared);
  EXPECT_EQ(ldapu_get_cert_verifyfn("o=C"), shared);
}

class RuleEditing : public testing::Test {
 protected:
  // The ASSERT leaves only this helper, so a test goes on even if its text does not load.
  void load(const std::string& text) {
    write_file(path, text);
    ASSERT_EQ(reload(), LDAPU_SUCCESS);
  }
  int reload() { return ldapu_certmap_init(path.c_str(), nullptr, &issuers, &default_record); }
  // The first argument is the file to replace, the second the one whose leading comments are
  // copied, the third a temporary file that is written first and then renamed.
  int save() const { return ldapu_certinfo_save(path.c_str(), path.c_str(), temporary.c_str()); }

  // Must stay above the two paths: members are initialised in the order of declaration, and both
  // ask it for its location.
  TempDir directory;
  std::string path = directory.path("certmap.conf");
  std::string temporary = directory.path("certmap.tmp");
  ldapu_list* issuers = nullptr;
  ldapu_certinfo* default_record = nullptr;
};

TEST_F(RuleEditing, ChangesAddsAndDeletesRecordsAndKeepsTheLeadingComments) {
  load("# top\n\ncertmap a o=A\na:VerifyCert on\n# lost\ncertmap b o=B\ncertmap c o = C\n");
  // The issuer finds the record, so it keeps the name a and the given name has no effect. The new
  // properties replace the old ones instead of joining them, which is why VerifyCert is back to 0
  // on the next line.
  EXPECT_EQ(modify("ignored", "O = a", {{"DNComps", nullptr}}), LDAPU_SUCCESS);
  EXPECT_EQ(record_of("o=A")->verify_cert, 0);
  EXPECT_EQ(modify("d", "o = D", {{"VerifyCert", "off"}}), LDAPU_SUCCESS);
  // Empties the record that the call before created, so d is saved without properties.
  EXPECT_EQ(modify("d", "o = D", {}), LDAPU_SUCCESS);

  // Fetched before the deletion because it cannot be looked up afterwards; deleting only takes the
  // record out of the rules, and the caller must free it.
  ldapu_certinfo* deleted = record_of("o=C");
  // Deleting ignores case but, unlike changing, does not accept extra blanks: the stored issuer is
  // "o=C".
  EXPECT_EQ(ldapu_certinfo_delete("o = C"), LDAPU_ERR_CERTMAP_INFO_MISSING);
  EXPECT_EQ(ldapu_certinfo_delete("O=c"), LDAPU_SUCCESS);
  ldapu_certinfo_free(deleted);

  // Comments before the first record survive and "# lost" between the records does not. An issuer
  // added by an edit keeps its blanks as given, "o = D".
  const std::string others = "certmap a o=A\na:DNComps \n\ncertmap b o=B\n\ncertmap d o = D\n\n";
  ASSERT_EQ(save(), LDAPU_SUCCESS);
  EXPECT_EQ(read_file(path), "# top\n\n" + others);
  // Creates the default record, which is written ahead of the others although it was added last.
  EXPECT_EQ(modify(nullptr, nullptr, {{"FilterComps", "e"}}), LDAPU_SUCCESS);
  ASSERT_EQ(save(), LDAPU_SUCCESS);
  EXPECT_EQ(read_file(path), "# top\n\ncertmap default default\ndefault:FilterComps e\n\n" + others);

  // The tool has freed the issuer list itself by the time the library cleans up, so the cleanup
  // must cope with a list that is already gone.
  ldapu_certmap_listinfo_free(issuers);
  ldaputil_exit();
}

TEST_F(RuleEditing, LetsAToolEmptyTheIssuerListRecordByRecord) {
  load("certmap a o=A\ncertmap b o=B\n");
  // Runs once for each record and owns it from then on; returning 0 lets the walk continue.
  const auto release = [](void* record, void*) {
    ldapu_certinfo_free(static_cast<ldapu_certinfo*>(record));
    return 0;
  };
  EXPECT_EQ(ldapu_list_empty(issuers, release, nullptr), LDAPU_SUCCESS);
  // The lookup now meets an emptied list and must answer null.
  EXPECT_EQ(record_of("o=B"), nullptr);
}

TEST_F(RuleEditing, UndoesAnEditThatFails) {
  load("certmap default default\ncertmap a o=A\na:DNComps cn\n");
  const std::string before = described_rules();
  // The fault is in the second pair, so DNComps o has already been accepted when it is noticed and
  // has to be taken back.
  const Properties bad = {{"DNComps", "o"}, {"VerifyCert", "maybe"}};
  // Three ways into the same failure: changing a record, adding one, and using the reserved name
  // with an issuer.
  EXPECT_EQ(modify("a", "o=A", bad), LDAPU_ERR_BAD_VERIFYCERT_VALUE);
  EXPECT_EQ(modify("b", "o=B", bad), LDAPU_ERR_BAD_VERIFYCERT_VALUE);
  EXPECT_EQ(modify("default", "o=B", bad), LDAPU_ERR_BAD_VERIFYCERT_VALUE);
  EXPECT_EQ(modify("b", nullptr, {}), LDAPU_ERR_WRONG_ARGUMENTS);
  EXPECT_EQ(modify("", "o=A", {}), LDAPU_ERR_WRONG_ARGUMENTS);
  EXPECT_EQ(described_rules(), before);
}

TEST_F(RuleEditing, SavesAwkwardTextsSoThatTheyLoadUnchanged) {
  load("certmap default default\ncertmap a o=\"back\\\\slash\"\n");
  // Replaces the file while the rules stay in memory. The save copies this comment, and must end
  // its line so that the first record is not swallowed by it.
  write_file(path, "# no line end");
  ASSERT_EQ(
      modify(nullptr, nullptr, {{"note", "x\ndefault:library evil.so"}, {"pad", " x "}, {"encoded", "a b"}}),
      LDAPU_SUCCESS);
  // Written raw, the first value would add a line of its own that loads a library, and the second
  // would lose its blanks. Equal printouts before and after show that neither happens.
  const std::string before = described_rules();
  ASSERT_EQ(save(), LDAPU_SUCCESS);
  ASSERT_EQ(reload(), LDAPU_SUCCESS);
  EXPECT_EQ(described_rules(), before);
}

TEST_F(RuleEditing, RefusesToSaveWhatWouldLoadDifferently) {
  // These texts would change on the way through the file: a line end in a name starts a new line,
  // a blank splits the name, a leading "#" makes a comment. Editing accepts them, and the refusal
  // comes only with the save.
  const std::string overlong(1023, 'x');
  const std::tuple<const char*, const char*, Properties> cases[] = {
      {"a\ncertmap b", "o=A", {}},     {"a", "o=A\r", {}},          {"a b", "o=A", {}},
      {"a", "o=A", {{"p\na:q", "v"}}}, {"#a", "o=A", {{"p", "v"}}}, {"a", "o=A", {{"p", overlong.c_str()}}},
  };
  for (const auto& [name, issuer_dn, properties] : cases) {
    // Loads a file without records in each round; otherwise the bad record of the round before
    // would make the save fail on its own.
    load("# old\n");
    ASSERT_EQ(modify(name, issuer_dn, properties), LDAPU_SUCCESS);
    EXPECT_EQ(save(), LDAPU_ERR_WRONG_ARGUMENTS) << name;
    EXPECT_EQ(read_file(path), "# old\n");
  }
}

TEST_F(RuleEditing, LeavesTheOldFileWhenSavingFails) {
  load("certmap a o=A");
  const std::string missing = directory.path("missing/file");
  // Each call has one wrong path: the source of the comments, the temporary file, then the target,
  // which is noticed only at the final rename.
  EXPECT_EQ(ldapu_certinfo_save(path.c_str(), missing.c_str(), temporary.c_str()),
            LDAPU_ERR_CANNOT_OPEN_FILE);
  EXPECT_EQ(ldapu_certinfo_save(path.c_str(), path.c_str(), missing.c_str()), LDAPU_ERR_CANNOT_OPEN_FILE);
  EXPECT_EQ(ldapu_certinfo_save(missing.c_str(), path.c_str(), temporary.c_str()), LDAPU_ERR_RENAME_FAILED);

  ChildProcess on_full_disk([this] {
    // Four bytes is less than the saved text, so writing fails part way as on a full disk. The
    // signal must be ignored, or exceeding the limit would kill the process instead of returning
    // an error. All this happens in a child, so that the limit does not bind the tests that
    // follow.
    const rlimit limit = {4, 4};
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    return save() == LDAPU_ERR_RENAME_FAILED ? 0 : 1;
  });
  EXPECT_EQ(on_full_disk.wait(), 0);
  // The text is unchanged down to its missing line end, and the directory listing shows that no
  // temporary file stays behind.
  EXPECT_EQ(read_file(path), "certmap a o=A");
  EXPECT_THAT(list_directory(directory.path()), ElementsAre("certmap.conf"));
}

TEST_F(RuleEditing, AnyBytesGiveRulesOrACode) {
  // Fragments that matter to the parser: starts of lines, separators, escapes, a NUL, a byte that
  // is not UTF-8 and a long run. The s suffix keeps the NUL, which a plain literal would turn into
  // an empty string.
  const Strings pieces = {"\ncertmap a ",
                          "\na:DNComps ",
                          "\na:encoded p ",
                          "\na:",
                          "\n",
                          " ",
                          "\t",
                          "=",
                          ",",
                          "\\",
                          "\"",
                          "cn",
                          "#",
                          "+",
                          "\0"s,
                          "\xff",
                          "QQ==",
                          std::string(600, 'x')};
  // The fixed seed yields the same 2000 texts on each run, so a failure can be repeated.
  std::mt19937 random(1);
  int loaded = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = "certmap a o";
    // Adds from 0 to 15 fragments; with none, the text is just "certmap a o".
    for (size_t n = random() % 16; n > 0; --n) text += pieces[random() % pieces.size()];
    write_file(path, text);
    const int code = reload();
    // The member still holds the list of the round before, so a failing load must reset it to
    // null.
    ASSERT_EQ(code == LDAPU_SUCCESS, issuers != nullptr);
    // A code without a text of its own would show up here as an internal error.
    ASSERT_THAT(ldapu_err2string(code), testing::Not(HasSubstr("internal error")));
    loaded += code == LDAPU_SUCCESS;
  }
  // Ensures that a fair share of the texts got through the parser, so the rounds do not test
  // refusals alone.
  EXPECT_GT(loaded, 200);
}

}  // namespace
}  // namespace drovane::test
