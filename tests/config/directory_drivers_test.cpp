/*
 * Runs the directory-backed read and write drivers against a test server that can be stopped and
 * started again. A test first calls load, which writes a local settings file and builds the cache
 * from it, and then open_writer, which takes its connection parameters from that cache. Results
 * are checked through the cache, the server's properties and the captured error output.
 */
#include <drovane/config_directory.h>
#include <drovane/config_write.h>
#include <gmock/gmock.h>

#include "support/config_directory.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class DirectoryDrivers : public ::testing::Test {
 protected:
  ~DirectoryDrivers() override {
    // Several tests never open a writer, and the call goes through the driver's own function
    // pointer, so a null writer must be skipped.
    if (writer_) writer_->free(writer_);
    config_freecache(cache_);
  }

  // Loads a file with `options` and the location of `directory`.
  bool load(const ConfigDirectory& directory, Options options = {}) {
    // A map's merge does not replace keys that are already there, so an option given by the test
    // wins over the directory's own. One test uses this to point at another configuration DN.
    options.merge(directory.options());
    // A test may load twice, so the earlier cache is released before its pointer is overwritten.
    config_freecache(cache_);
    cache_ = configmsg_newcache_fromfile(files_.write("msg.conf", config_text(options)).c_str());
    return cache_ != nullptr;
  }

  // Needs a cache from a successful load. The parameters are released as soon as the driver
  // exists, and the tests go on using the writer after that.
  bool open_writer() {
    PsetParam* param = configmsg_getpsetparam(cache_);
    writer_ = config_writedriver_psetinit2(param);
    configmsg_freepsetparam(param);
    return writer_ != nullptr;
  }

  Strings get(const char* name) { return take_strings(config_get_multistringcopy(cache_, name)); }

  TempDir files_;
  StderrCapture log_;
  ConfigCache* cache_ = nullptr;
  ConfigWriteDriver* writer_ = nullptr;
};

TEST_F(DirectoryDrivers, TheEntryOverlaysTheFile) {
  // An attribute's last component loses its hvmsg prefix to become the option name:
  // service.imap.hvmsgport is read as service.imap.port. A last component without that prefix
  // stays as it is, as in gen.sitelanguage, and hvmsga.hvother keeps the prefix of its first
  // component. An attribute without a value does not hide the file's value.
  const ConfigDirectory directory({"service.imap.hvmsgport=143,993", "hvmsgdefault=d", "gen.sitelanguage=de",
                                   "hvmsga.hvother=o", "hvmsgvalueless"});
  ASSERT_TRUE(load(directory, {{"service.imap.port", "file"}, {"valueless", "file"}}));
  EXPECT_EQ(get("service.imap.port"), (Strings{"143", "993"}));
  EXPECT_EQ(get("default"), Strings{"d"});
  EXPECT_EQ(get("gen.sitelanguage"), Strings{"de"});
  EXPECT_EQ(get("hvmsga.hvother"), Strings{"o"});
  EXPECT_EQ(get("valueless"), Strings{"file"});
  EXPECT_EQ(log_.take(), "");

  // If the entry cannot be found, the whole load fails; the cache is not built from the local file
  // alone.
  EXPECT_FALSE(load(directory, {{"local.ldapconfigdn", "cn=elsewhere,o=HalvorneRoot"}}));
  EXPECT_THAT(log_.take(),
              HasSubstr("func=_configdrv_pset_fetch;error=could not access server's configuration "
                        "in ldap: func=psetRealCreate; error=No such entry"));
}

TEST_F(DirectoryDrivers, ACacheFileThatCannotBeSavedStopsWritingButNotReading) {
  const ConfigDirectory directory;
  // The directory "missing" does not exist, so the copy cannot be saved. Reading goes on with a
  // warning, while opening a writer with the same settings fails.
  ASSERT_TRUE(load(directory, {{"local.ldapcachefile", files_.path("missing/cache")}}));
  EXPECT_THAT(log_.take(), HasSubstr("Warning: func=_configdrv_pset_fetch; warning=cannot save configuration "
                                     "to local cache;func=psetRealCreate; error="));
  EXPECT_FALSE(open_writer());
  EXPECT_THAT(log_.take(), HasSubstr("func=config_writedriver_psetinit; error=could not access server's"));
}

TEST_F(DirectoryDrivers, ACacheFileIsReadOnlyWhenItHasTheInstalledLanguages) {
  ConfigDirectory directory;
  const Options cached = {{"local.ldapcachefile", files_.path("cache")}};
  ASSERT_TRUE(load(directory, cached));
  ASSERT_TRUE(open_writer());
  directory.stop();
  // The load has already run with a cache file configured, yet the refresh fails: without
  // gen.installedlanguages the file does not stand in for the server.
  EXPECT_EQ(config_refresh(cache_), CONFIG_ERR_REFRESH_FAILED);
  EXPECT_THAT(log_.take(), HasSubstr("could not access server's configuration"));

  directory.start();
  // The writer was opened before the server stopped, so this write also shows that it works across
  // a restart.
  ASSERT_EQ(writer_->setSingleValueAttr(writer_, "gen.installedlanguages", "en", nullptr), 0);
  // The member keeps its old pointer until open_writer assigns it at the end, so nothing in
  // between may use the writer.
  writer_->free(writer_);
  directory.stop();
  EXPECT_EQ(config_refresh(cache_), 0);
  // The server is down, so this value can come only from the cache file.
  EXPECT_EQ(get("gen.installedlanguages"), Strings{"en"});
  EXPECT_EQ(log_.take(), "");
  // The cache file serves reading alone; a writer still needs the server.
  EXPECT_FALSE(open_writer());
}

TEST_F(DirectoryDrivers, EachSetterReplacesOrAdds) {
  const ConfigDirectory directory({"hvmsgsingle=old", "hvmsgentry=old", "hvmsglisted=old", "hvmsgkept=old"});
  ASSERT_TRUE(load(directory));
  ASSERT_TRUE(open_writer());
  // A null value here does not remove the attribute but leaves it present and empty, as
  // "hvmsgsingle=" shows below.
  EXPECT_EQ(writer_->setSingleValueAttr(writer_, "single", nullptr, nullptr), 0);
  // A last component that already begins with hv gets no further prefix, so the attribute is
  // a.hvown.
  EXPECT_EQ(writer_->setSingleValueAttr(writer_, "a.hvown", "new", nullptr), 0);

  KvList* entries = kvCreateList(kvCreateEntry("entry", nullptr));
  // kvAddEntryValue returns the entry, which lets the calls nest. The values keep the order in
  // which they were added, 2 before 1, and the prefix goes on the last component ahead of the
  // language: a.hvmsgb;lang-de.
  kvAddListEntry(entries, kvAddEntryValue(kvCreateEntry("a.b;lang-de", "2"), "1"));
  // The entries array ends with a null pointer.
  for (KvEntry** entry = entries->entries; *entry; ++entry) {
    EXPECT_EQ(writer_->setAttr(writer_, *entry, nullptr), 0);
  }
  kvDeleteList(entries);

  KvList* list = kvCreateList(kvCreateEntry("listed", "new"));
  // In a list, an entry without a value changes nothing: hvmsgkept still holds "old", whereas
  // setAttr above emptied hvmsgentry.
  kvAddListEntry(list, kvCreateEntry("kept", nullptr));
  kvAddListEntry(list, kvCreateEntry("store.partition.p2.path", "/p2"));
  kvAddListEntry(list, kvCreateEntry("store.partition.p2.messagepath", "/m2"));
  EXPECT_EQ(writer_->setMultiAttr(writer_, list, nullptr), 0);
  kvDeleteList(list);

  EXPECT_THAT(directory.properties(),
              UnorderedElementsAre("hvmsgsingle=", "a.hvown=new", "hvmsgentry=", "a.hvmsgb;lang-de=2,1",
                                   "hvmsglisted=new", "hvmsgkept=old", "store.partition.p2.hvmsgpath=/p2",
                                   "store.partition.p2.hvmsgmessagepath=/m2"));
  // The two p2 options share one new node below the configuration entry, and that node carries the
  // object class for a partition.
  EXPECT_EQ(directory.values(std::string("hvNodeName=store.partition.p2,") + ConfigDirectory::kConfigDn,
                             "objectClass"),
            Strings{"hvmsgCfgPartition"});
}

TEST_F(DirectoryDrivers, AWrittenOptionReplacesOneThatTheEntryHeldUnderItsOwnName) {
  const ConfigDirectory directory({"gen.sitelanguage=de"});
  ASSERT_TRUE(load(directory));
  ASSERT_TRUE(open_writer());
  // The usual mapping would write gen.hvmsgsitelanguage next to the existing gen.sitelanguage, and
  // both would be read as one option. The refresh must give "fr" alone, so the old value may not
  // linger.
  ASSERT_EQ(writer_->setSingleValueAttr(writer_, "gen.sitelanguage", "fr", nullptr), 0);
  ASSERT_EQ(config_refresh(cache_), 0);
  EXPECT_EQ(get("gen.sitelanguage"), Strings{"fr"});
}

TEST_F(DirectoryDrivers, ARefusedWriteGivesTheCodeAndAText) {
  // With "read" the writer still opens; the refusal comes with the first write.
  const ConfigDirectory directory({"hvmsga=1"}, "read");
  ASSERT_TRUE(load(directory));
  ASSERT_TRUE(open_writer());
  char* error = nullptr;
  EXPECT_EQ(writer_->setSingleValueAttr(writer_, "b", "2", &error), PSET_ERR_ACCESS);
  EXPECT_STREQ(error, "func=psetSetSingleValueAttr; error=Insufficient access");

  KvList* list = kvCreateList(kvCreateEntry("a", "2"));
  EXPECT_EQ(writer_->setAttr(writer_, list->entries[0], &error), PSET_ERR_ACCESS);
  EXPECT_STREQ(error, "func=psetSetAttr; error=Insufficient access");
  // The list now holds "a", which the server would refuse, and an entry without a name. The
  // argument error wins.
  kvAddListEntry(list, kvCreateEntry(nullptr, "2"));
  EXPECT_EQ(writer_->setMultiAttr(writer_, list, &error), PSET_ERR_ARGUMENT);
  EXPECT_STREQ(error, "func=psetSetAttrList; error=Invalid argument");
  kvDeleteList(list);
}

TEST_F(DirectoryDrivers, NeedAHostAndAConfigurationDn) {
  // An array rather than a literal, because the parameter's host is a pointer to modifiable
  // characters.
  char host[] = "localhost";
  PsetParam param{};
  // The first pass has neither host nor DN and the second has the host alone, so the host is
  // checked before the DN in both drivers.
  for (const char* missing : {"need ldaphost information", "need SIE config DN information"}) {
    EXPECT_EQ(config_readdriver_psetinit(0, &param), nullptr);
    EXPECT_THAT(log_.take(), HasSubstr(std::string("func=config_readdriver_psetinit; error=") + missing));
    EXPECT_EQ(config_writedriver_psetinit2(&param), nullptr);
    EXPECT_THAT(log_.take(), HasSubstr(std::string("config_writedriver_psetinit: ") + missing));
    param.host = host;
  }
  // The same lack of a DN, met while loading from a file, gives a null cache without a message.
  EXPECT_EQ(configmsg_newcache_fromfile(files_.write("msg.conf", "local.ldaphost = localhost\n").c_str()),
            nullptr);
  EXPECT_EQ(log_.take(), "");
}

}  // namespace
}  // namespace drovane::test
