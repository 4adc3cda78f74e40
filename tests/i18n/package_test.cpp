/*
 * Reads translated texts from properties files, from whole packages down to the tree that stores
 * the keys. A package opens its default file at once and a language's file at the first request
 * for it, and then remembers whether that worked. Tests therefore write, replace or withhold files
 * between requests and watch which text comes back. The last two tests use the hash and the tree
 * directly, without files.
 */
#include <drovane/properties.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include "support/c_results.h"
#include "support/child_process.h"
#include "support/files.h"

namespace drovane::test {
namespace {

class ResourcePackage : public testing::Test {
 protected:
  // The package is still null if the test did not open one in this process, as when only a child
  // process did.
  ~ResourcePackage() override { core_res_destroy_resource(package_); }

  void open(const char* name = "msgs") {
    package_ = core_res_init_resource(directory_.path().c_str(), name);
    ASSERT_NE(package_, nullptr);
  }

  const char* get(const char* key, const char* language) {
    return core_res_getstring(package_, key, language);
  }

  TempDir directory_;
  CoreResource* package_ = nullptr;
};

// The large offset gives every number below nine million seven digits, so the keys sort as text in
// the order of their numbers.
std::string sorted_key(int number) { return "key" + std::to_string(1'000'000 + number); }

TEST_F(ResourcePackage, IsFoundByItsDottedNameAndNeedsItsDefaultFile) {
  directory_.write("a/b/c.properties", "key=value");
  directory_.write("a/b/d_de.properties", "key=Wert");
  open("a.b.c");
  EXPECT_EQ(package_->directory, directory_.path("a/b"));
  EXPECT_STREQ(get("key", nullptr), "value");

  // There is a German file for this name but no default one, which alone makes a package.
  EXPECT_EQ(core_res_init_resource(directory_.path().c_str(), "a.b.d"), nullptr);
  EXPECT_EQ(core_res_init_resource("", directory_.path("a/b/c").c_str()), nullptr);
  EXPECT_EQ(core_res_getstring(nullptr, "key", nullptr), nullptr);
  EXPECT_EQ(get(nullptr, nullptr), nullptr);
  EXPECT_EQ(take_string(GetProertiesFilename("/res/", "c", "de")), "/res/c_de.properties");
  EXPECT_EQ(take_string(GetProertiesFilename("/res", "c", "")), "/res/c.properties");
  EXPECT_EQ(take_string(GetProertiesFilename("/res/", "c", nullptr)), "/res//c.properties");
  EXPECT_EQ(take_string(GetProertiesFilename("/res", "c", "de")), "/res/c_de.properties");
}

TEST_F(ResourcePackage, FallsBackToTheDefaultFileAndToNothingElse) {
  directory_.write("msgs.properties", "yes=Yes\nno=No\n");
  directory_.write("msgs_de.properties", "yes=Ja\nmaybe=Jein\n");
  directory_.write("msgs_fr.properties", "yes=Oui\n");
  open();
  // Held while more files are loaded, to show that loading does not move or free texts already
  // handed out.
  const char* first_result = get("yes", nullptr);

  // A text found in the default file serves any language, but not the other way round: maybe
  // exists only in German and stays null for French. Tags and keys are compared exactly, so
  // neither de-AT nor DE reaches the German file.
  const struct {
    const char *key, *language, *value;
  } cases[] = {
      {"yes", "de", "Ja"},     {"yes", "fr", "Oui"},        {"no", "de", "No"},      {"yes", "", "Yes"},
      {"yes", "de-AT", "Yes"}, {"yes", "DE", "Yes"},        {"maybe", "de", "Jein"}, {"maybe", "fr", nullptr},
      {"yes", "de", "Ja"},     {"maybe", nullptr, nullptr}, {"Yes", "de", nullptr},
  };
  for (const auto& row : cases) EXPECT_STREQ(get(row.key, row.language), row.value) << row.key;
  EXPECT_STREQ(first_result, "Yes");
}

TEST_F(ResourcePackage, TriesEachLanguageOnceAtItsFirstUse) {
  directory_.write("msgs.properties", "yes=Yes");
  // Writing a file below this path makes the path itself a directory, which exists but cannot be
  // read as a package file.
  directory_.write("msgs_it.properties/is-a-directory", "");
  open();
  directory_.write("msgs_fr.properties", "yes=Oui");
  EXPECT_EQ(PropertiesLanguageStatus(package_->set, "fr"), PROPERTIES_NOT_TRIED);
  EXPECT_STREQ(get("yes", "fr"), "Oui");
  EXPECT_STREQ(get("yes", "de"), "Yes");

  // Both languages have been tried by now, fr with success and de without, so neither file may
  // have an effect until the status is reset.
  directory_.write("msgs_fr.properties", "yes=Si");
  directory_.write("msgs_de.properties", "yes=Ja");
  EXPECT_STREQ(get("yes", "fr"), "Oui");
  EXPECT_STREQ(get("yes", "de"), "Yes");
  EXPECT_EQ(PropertiesOpenFile(package_->set, "it"), PROPERTIES_ERR_UNAVAILABLE);

  PropertiesSetLangStatus(package_->set->languages, "de", PROPERTIES_NOT_TRIED);
  EXPECT_STREQ(get("yes", "de"), "Ja");
}

TEST_F(ResourcePackage, ALanguageCannotNameAFileElsewhere) {
  directory_.write("msgs.properties", "key=public");
  // Makes msgs_old a real directory. Without it the path msgs_old/../private.properties would fail
  // by itself and the test would prove nothing.
  directory_.write("msgs_old/readme", "");
  directory_.write("private.properties", "key=secret");
  open();
  EXPECT_STREQ(get("key", "old/../private"), "public");
  EXPECT_EQ(PropertiesLanguageStatus(package_->set, "old/../private"), PROPERTIES_UNAVAILABLE);
}

TEST_F(ResourcePackage, InventedLanguagesCannotMakeItGrowWithoutEnd) {
  directory_.write("msgs.properties", "yes=Yes");
  directory_.write("msgs_de.properties", "yes=Ja");
  open();
  // Asks for twice as many missing languages as may be remembered, so the limit is passed before
  // de is requested, which must still load.
  for (int i = 0; i < 2 * PROPERTIES_MAX_UNAVAILABLE; ++i) {
    ASSERT_STREQ(get("yes", std::to_string(i).c_str()), "Yes");
  }
  EXPECT_STREQ(get("yes", "de"), "Ja");
  EXPECT_EQ(PropertiesLanguageStatus(package_->set, "de"), PROPERTIES_LOADED);

  int remembered = 0;
  for (const LangStatus* node = package_->set->languages->next; node; node = node->next) ++remembered;
  // The limit covers only the missing languages; the loaded de is the one more.
  EXPECT_EQ(remembered, PROPERTIES_MAX_UNAVAILABLE + 1);
}

// A FIFO in a package's place would hold up the daemon that looks a text up, for good.
TEST_F(ResourcePackage, AFileThatIsNoRegularFileIsUnavailable) {
  directory_.write("msgs.properties", "greeting=hi\n");
  ASSERT_EQ(mkfifo(directory_.path("msgs_de.properties").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(directory_.path("other.properties").c_str(), 0600), 0);
  // Opening a FIFO for reading waits for a writer, so a child does it. If it hangs, the parent
  // kills it and fails instead of hanging too.
  ChildProcess reader([this] {
    open();
    const char* greeting = get("greeting", "de");
    const bool falls_back = greeting && std::string_view(greeting) == "hi";
    CoreResource* other = core_res_init_resource(directory_.path().c_str(), "other");
    // Either result will do: the package is refused, or it opens and has no text.
    const bool nothing_read = !other || !core_res_getstring(other, "greeting", nullptr);
    core_res_destroy_resource(other);
    return falls_back && nothing_read ? 0 : 1;
  });
  EXPECT_TRUE(eventually([&] { return !reader.running(); })) << "a FIFO held the reader up";
  reader.kill(SIGKILL);
  EXPECT_EQ(reader.wait(), 0);
}

TEST_F(ResourcePackage, HoldsEveryKeyOfALargeSortedFile) {
  constexpr int kKeys = 100'000;
  std::string text;
  for (int i = 0; i < kKeys; ++i) text += sorted_key(i) + "=" + std::to_string(i) + "\n";
  directory_.write("msgs.properties", text);
  open();
  for (int i = 0; i < kKeys; ++i)
    ASSERT_STREQ(get(sorted_key(i).c_str(), nullptr), std::to_string(i).c_str());
}

TEST(ResourceTree, ADeepTreeNeedsNoDeepStack) {
  const auto use_deep_tree = [](void*) -> void* {
    constexpr int kKeys = 4000;
    ResHash* hash = ResHashCreate("deep");
    // Keys added in sorted order can turn a search tree into a chain, here up to 4001 nodes long.
    // Adding, searching and destroying with one call frame per node would run out of the small
    // stack set below.
    for (int i = 0; i <= kKeys; ++i) ResHashAdd(hash, sorted_key(i).c_str(), "value", nullptr);
    // The value was added without a language and must be found for de as well. This key was added
    // last.
    EXPECT_STREQ(ResHashSearch(hash, sorted_key(kKeys).c_str(), "de"), "value");
    ResHashDestroy(hash);
    return nullptr;
  };
  pthread_attr_t small_stack;
  pthread_attr_init(&small_stack);
  pthread_attr_setstacksize(&small_stack, PTHREAD_STACK_MIN * 3);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &small_stack, use_deep_tree, nullptr), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&small_stack);
}

TEST(ResourceTree, ReplacesValuesAndIgnoresTheEmptyLanguage) {
  // A zeroed node is an empty tree. The first key added is stored in the root itself, so its
  // values can be read from there.
  TreeNode root{};
  EXPECT_EQ(TreeSearchItem(&root, "key", nullptr), nullptr);
  for (const char* value : {"old", "new"}) {
    for (const char* language : {"de", "fr", ""}) TreeAddItem(&root, "key", value, language);
  }
  EXPECT_STREQ(TreeSearchItem(&root, "key", "de"), "new");
  EXPECT_STREQ(ValueSearchItem(root.values, "fr"), "new");
  EXPECT_EQ(TreeSearchItem(&root, "key", ""), nullptr);
  // The root is a local variable, so this must free what hangs on the node but not the node
  // itself.
  TreeDestroy(&root);
}

}  // namespace
}  // namespace drovane::test
