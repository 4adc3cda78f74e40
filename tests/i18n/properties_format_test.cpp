#include <drovane/properties.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "support/c_results.h"
#include "support/files.h"

namespace drovane::test {
namespace {

using Properties = std::map<std::string, std::string>;

void collect(const TreeNode* node, Properties& properties) {
  if (!node || !node->key) return;
  properties[node->key] = node->default_value;
  collect(node->left, properties);
  collect(node->right, properties);
}

Properties load(const std::string& text) {
  const TempDir directory;
  directory.write("msgs.properties", text);
  PropertiesSet* set = PropertiesInit(directory.path().c_str(), "msgs");
  Properties properties;
  collect(set->hash->root, properties);
  PropertiesDestroy(set);
  return properties;
}

TEST(PropertiesFormat, DefinesOneKeyPerLine) {
  const std::pair<std::string, Properties> cases[] = {
      {"", {}},
      {"\n \t\n # a=b\n =c\nno separator\nd:e\n", {}},
      {" \tgreeting \t= Hello \r\n", {{"greeting", " Hello \r"}}},
      {"two words=a=b#c\n!key=\n", {{"two words", "a=b#c"}, {"!key", ""}}},
      {"a=1\nb=2\na=3", {{"a", "3"}, {"b", "2"}}},
      {"a=1\\\nb\\n=caf\\u00e9", {{"a", "1"}, {"b\\n", "café"}}},
      {std::string("\0x=y\na=1\0z\nb=2", 14), {{"a", "1"}, {"b", "2"}}},
  };
  for (const auto& [text, properties] : cases) EXPECT_EQ(load(text), properties) << text;
}

TEST(PropertiesFormat, TheTailOfALongValueIsNeverAKey) {
  for (const size_t length : {998, 2021, 2022, 2023, 4046, 50'000}) {
    const std::string filler(length, 'x');
    EXPECT_EQ(load("a=" + filler + "admin=1\nb=" + filler + "\nc=" + filler),
              (Properties{{"a", filler + "admin=1"}, {"b", filler}, {"c", filler}}));
  }
}

TEST(PropertiesFormat, DecodesEscapes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {nullptr, std::nullopt},
      {"plain", std::nullopt},
      {R"(a\nb\rc\td\\n)", "a\nb\rc\\td\\\\n"},
      {R"(\u007f\u0080\u07FF\u0800\u20aC1)", "\x7f\u0080\u07FF\u0800€1"},
      {R"(\u41-\ue9\n)", "A-é\\n"},
      {R"(cut\u-41 here)", "cut"},
      {R"(open\u00e)", "open"},
      {R"(end\)", "end"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(take_string(decode_ascii(text)), decoded);
}

TEST(TextFileReader, GivesALongLineInPiecesThatFitTheBuffer) {
  const TempDir directory;
  const std::string piece(TEXT_FILE_LINE_SIZE - 1, 'x');
  const std::string path = directory.write("text", piece + piece + "tail\n\nlast");
  TextFile* file = OpenTextFile(path.c_str(), TEXT_FILE_READ);
  EXPECT_EQ(FillTextBuffer(file), piece.size());

  std::vector<char> line(TEXT_FILE_LINE_SIZE);
  for (const std::string& expected : Strings{piece, piece, "tail", "", "last"}) {
    EXPECT_EQ(ReadTextLine(file, line.data()), expected.size());
    EXPECT_EQ(line.data(), expected);
  }
  EXPECT_EQ(ReadTextLine(file, line.data()), -1);
  CloseTextFile(file);

  CloseTextFile(OpenTextFile(path.c_str(), TEXT_FILE_WRITE));
  EXPECT_EQ(read_file(path), "");
}

TEST(TextFileReader, SearchesNoFurtherThanItIsTold) {
  const char* text = "a=b=";
  EXPECT_EQ(strnchr(text, '=', 4), text + 1);
  EXPECT_EQ(strnchr(text, '=', 1), nullptr);
  EXPECT_EQ(strnchr("", '=', 100), nullptr);

  // Nothing beyond the terminator belongs to the string, and the heap may end right after it.
  EXPECT_EQ(strnchr("ab\0=c", '=', 5), nullptr);
  EXPECT_EQ(strnchr("ab", '\0', 3), nullptr);
  const std::unique_ptr<char[]> heap(new char[3]{'a', 'b', '\0'});
  EXPECT_EQ(strnchr(heap.get(), '=', 100), nullptr);
  EXPECT_EQ(strnchr(heap.get(), 'b', 100), heap.get() + 1);
}

}  // namespace
}  // namespace drovane::test
