#include <drovane/dbconf.h>
#include <gmock/gmock.h>

#include "support/c_results.h"
#include "support/files.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

// "name(url) property=value ...;" for each block, or the code.
std::string read(const std::string& text) {
  dbconf_confinfo* file;
  if (const int code = dbconf_read_config_file(TempDir().write("db.conf", text).c_str(), &file)) {
    EXPECT_EQ(file, nullptr);
    return std::to_string(code);
  }
  std::string summary;
  for (const dbconf_dbinfo* block = file->first; block; block = block->next) {
    summary += block->name + (block->url ? "(" + std::string(block->url) + ")" : "");
    for (const dbconf_propval* property = block->first_property; property; property = property->next) {
      summary +=
          " " + std::string(property->name) + (property->value ? "=" + std::string(property->value) : "");
    }
    summary += ";";
  }
  dbconf_free_confinfo(file);
  return summary;
}

TEST(BlockFile, IsReadWholeOrNotAtAll) {
  const std::string filler(1023 - 4, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" # comment\n\n", ""},
      {"directory a \t ldap://h/o=x  y \r\n#\n a:p  v  w\na \t:: q\n\ndirectory b",
       "a(ldap://h/o=x  y) p=v  w q;b;"},
      {"directory a\na:encoded pw c2VjcmV0 more\na:encoded pw\na:Encoded x y",
       "a pw=secret encoded=pw Encoded=x y;"},
      {"directory a\na:p " + filler + "a:q r", "a p=" + filler + " q=r;"},
      {"directory a\na:p " + filler + "x", "-145"},
      {"directory  \n", "-145"},
      {"directory:a\n", "-145"},
      {"directorya b\n", "-145"},
      {"directory a\nA:p v\n", "-145"},
      {"directory a\nab:p v\n", "-145"},
      {"directory a\na:\n", "-143"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;

  const TempDir directory;
  dbconf_confinfo* file;
  EXPECT_EQ(dbconf_read_config_file(directory.path("missing").c_str(), &file), LDAPU_ERR_CANNOT_OPEN_FILE);
  EXPECT_EQ(dbconf_read_config_file(directory.path().c_str(), &file), LDAPU_ERR_CANNOT_OPEN_FILE);
}

TEST(BlockFile, GivesTheDefaultBlockWithoutReadingOn) {
  const TempDir directory;
  const std::string path = directory.write(
      "db.conf", "directory Default x\ndirectory default url\ndefault:Bind dn\ndefault:flag\nnonsense\n");
  dbconf_dbinfo* block;
  ASSERT_EQ(dbconf_read_default_dbinfo(path.c_str(), &block), LDAPU_SUCCESS);

  char* value;
  EXPECT_EQ(ldapu_dbinfo_attrval(block, "BIND", &value), LDAPU_SUCCESS);
  EXPECT_EQ(take_string(value), "dn");
  EXPECT_EQ(ldapu_dbinfo_attrval(block, "flag", &value), LDAPU_SUCCESS);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(ldapu_dbinfo_attrval(block, "other", &value), LDAPU_ERR_NO_SUCH_PROPERTY);

  StderrCapture capture;
  dbconf_print_dbinfo(block);
  dbconf_print_confinfo(nullptr);
  EXPECT_EQ(
      capture.take(),
      "dbname: \"default\"\nurl: \t\"url\"\n\tprop: \"Bind\"\tval: \"dn\"\n\tprop: \"flag\"\tval: \"\"\n"
      "Null conf_info\n");
  dbconf_free_dbinfo(block);

  write_file(path, "directory other x\n");
  EXPECT_EQ(dbconf_read_default_dbinfo(path.c_str(), &block), LDAPU_ERR_DBNAME_IS_MISSING);
  EXPECT_EQ(block, nullptr);
}

TEST(BlockFile, ListsAnyNumberOfNames) {
  Strings expected;
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += "directory " + expected.emplace_back(std::string(40, 'n') + std::to_string(i)) + "\n";
  }
  char** names;
  int count;
  ASSERT_EQ(dbconf_get_dbnames(TempDir().write("db.conf", text).c_str(), &names, &count), LDAPU_SUCCESS);
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(to_strings(names), expected);
  dbconf_free_dbnames(names);
}

TEST(BlockFile, ReadsWhatItWrites) {
  const TempDir directory;
  const std::string path = directory.path("db.conf");
  FILE* stream = std::fopen(path.c_str(), "w");
  dbconf_output_db_directive(stream, "a", "url");
  dbconf_output_propval(stream, "a", "plain", "v", 0);
  dbconf_output_propval(stream, "a", "pw", "\xff\n", 1);
  dbconf_output_propval(stream, "a", "none", nullptr, 1);
  std::fclose(stream);
  EXPECT_EQ(read_file(path), "directory a url\na:plain v\na:encoded pw /wo=\na:none \n");
  EXPECT_EQ(read(read_file(path)), "a(url) plain=v pw=\xff\n none;");

  EXPECT_EQ(take_string(dbconf_encodeval("a")), "YQ==");
  EXPECT_EQ(take_string(dbconf_decodeval("YWI\x80YWJj")), "ab");
}

}  // namespace
}  // namespace drovane::test
