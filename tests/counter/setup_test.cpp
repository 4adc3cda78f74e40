/*
 * Tests the setup layer that reads counter definitions from a metadata file and creates or opens
 * the matching registry, object and instance in one call. The fixture writes counter.meta into an
 * installation directory and points a separate server instance at it, so the registry path follows
 * from the configuration. Most tests go through set_up() and then judge its result, the files it
 * left and the text logged to stderr.
 */
#include <drovane/counter_setup.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/c_results.h"
#include "support/instance.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

// Of the counters of "imap" only conn and name are usable: bad has an unknown type, negative a
// size below zero and unsized no size at all. "imapd" begins like "imap" and must not be mixed up
// with it, and "bare" has no valid counter.
constexpr const char* kMetadata = R"(imap.scale = 3
imap.conn.type = COUNTER
imap.conn.size = 8
imap.conn.scale = 10
imap.name.type = STRING
imap.name.size = 64
imap.bad.type = WIDGET
imap.bad.size = 4
imap.negative.type = GAUGE
imap.negative.size = -4
imap.unsized.type = GAUGE
imapd.other.type = GAUGE
imapd.other.size = 4
bare.conn.comment = nothing
)";

class CounterSetup : public testing::Test {
 protected:
  CounterSetup() { installation_.write("counter.meta", kMetadata); }

  // Sets up an object of one slot and closes it again. Returns whether it was created, or -1 on failure.
  static int set_up(const char* object_name, const char* instance_name = "worker") {
    CounterInstance* instance = nullptr;
    int created = -1;
    CounterObject* object = countermsg_create(object_name, 1, 16, instance_name, &instance, &created);
    // An instance is expected exactly when the object was made and a name was asked for.
    EXPECT_EQ(instance != nullptr, object && *instance_name);
    // Both closes also run after a failure, with null handles.
    counterinstance_close(instance);
    counterobject_close(object);
    return created;
  }

  // Each member uses earlier ones: the instance needs the installation path, and the registry path
  // needs the instance.
  TempDir installation_;
  Instance instance_{{{"local.installeddir", installation_.path()}}};
  std::string registry_ = instance_.directory().path("counter/counter");
  StderrCapture log_;
};

TEST_F(CounterSetup, BuildsTheObjectFromItsValidCountersOnce) {
  EXPECT_EQ(set_up("imap"), 1);
  // The object has one slot, and the same name finds it again, so this opens what the first call
  // made and reports 0.
  EXPECT_EQ(set_up("imap"), 0);
  EXPECT_EQ(set_up("imap", ""), 0);
  EXPECT_EQ(list_directory(instance_.directory().path("counter")), (Strings{"counter", "counter.imap"}));

  CounterObject* object = countermsg_create("imap", 1, 16, nullptr, nullptr, nullptr);
  CounterDef** definitions = nullptr;
  const char* label = nullptr;
  ASSERT_EQ(counterobject_getinfo(object, nullptr, nullptr, nullptr, &definitions, &label, nullptr, nullptr,
                                  nullptr),
            0);
  Strings counters;
  for (CounterDef** next = definitions; *next; ++next) {
    const char *name, *description;
    int type, size;
    counterdef_getinfo(*next, &name, &type, &size, &description);
    // The metadata has no text for these counters, so the name stands in as the description.
    EXPECT_STREQ(description, name);
    counters.push_back(std::string(name) + " " + counterlib_gettypebyid(type) + " " + std::to_string(size));
  }
  EXPECT_EQ(counters, (Strings{"conn COUNTER 8", "name STRING 64"}));
  EXPECT_STREQ(label, "counterid");
  std::free(definitions);
  counterobject_close(object);
  EXPECT_EQ(log_.take(), "");
}

TEST_F(CounterSetup, LogsWhyItFailsAndKeepsNothingOpen) {
  EXPECT_EQ(set_up("pop"), -1);
  const std::string unknown = log_.take();
  EXPECT_THAT(unknown, HasSubstr("Stats Error: _countermsg_createit: cannot get counter list\n"));
  EXPECT_THAT(unknown,
              EndsWith("countermsg_create: _countermsg_createit (" + registry_ + ", pop) return 1\n"));
  EXPECT_EQ(set_up("bare"), -1);
  EXPECT_THAT(log_.take(), EndsWith(", bare) return 3\n"));
  set_up("imap");
  // Closing the handle did not give up the slot: "worker" still holds the only one, so a second
  // name finds no room.
  EXPECT_EQ(set_up("imap", "second"), -1);
  EXPECT_THAT(log_.take(), EndsWith("createinstance_open(" + registry_ + ", imap, second) return 5\n"));

  const std::string no_handles(4, '\0');
  // The open handles are counted in the eighth word of the registry and the twelfth of the object,
  // at offsets 28 and 44. Zero in both shows that the failed calls closed what they had opened.
  EXPECT_EQ(read_file(registry_).substr(28, 4), no_handles);
  EXPECT_EQ(read_file(registry_ + ".imap").substr(44, 4), no_handles);

  // /dev/null is no directory, so not even root can create a file below it.
  EXPECT_EQ(countermsg_create_instance("imap", 1, 1, nullptr, nullptr, nullptr, nullptr, "/dev/null/x"),
            nullptr);
  EXPECT_THAT(log_.take(), EndsWith("countermsg_create: counterreg_open(/dev/null/x) return 1\n"));
}

TEST_F(CounterSetup, IsSilentWhereCountersAreNotInstalled) {
  set_up("imap");
  std::filesystem::remove(installation_.path("counter.meta"));
  // An existing object opens without the metadata. "imapd" has a valid counter but no object yet,
  // so only the absent file makes it fail.
  EXPECT_EQ(set_up("imap"), 0);
  EXPECT_EQ(set_up("imapd"), -1);
  std::filesystem::remove_all(instance_.directory().path("counter"));
  EXPECT_EQ(set_up("imap"), -1);
  EXPECT_EQ(log_.take(), "");
}

TEST_F(CounterSetup, FindsTheRegistryOnlyInADirectoryThatExists) {
  EXPECT_EQ(take_string(countermsg_getregistry()), registry_);
  // The setting names the parent directory, and the "counter" directory below it does not exist
  // yet, so there is no registry to find.
  instance_.set({{"local.instance.counter.path", installation_.path() + "/"}});
  EXPECT_EQ(countermsg_getregistry(), nullptr);

  const std::string directory = installation_.path("counter");
  // With 1 the directory is made, which is why the next lookup succeeds.
  EXPECT_EQ(take_string(countermsg_get_registry(directory.c_str(), 1)), directory + "/counter");
  EXPECT_EQ(take_string(countermsg_getregistry()), directory + "/counter");
  // Only the last part of a path is made, and "a" is missing here.
  EXPECT_EQ(countermsg_get_registry(installation_.path("a/b").c_str(), 1), nullptr);
  config_setdefaultcache(nullptr);
  EXPECT_EQ(countermsg_getregistry(), nullptr);
}

TEST_F(CounterSetup, GivesTheFilesToTheServer) {
  // Root can give files to another user, which makes the check meaningful. Anyone else has to use
  // their own account.
  const passwd* user = geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
  // Copied now, because later lookups may overwrite the record behind the pointer.
  const uid_t uid = user->pw_uid;
  instance_.set({{"local.serveruid", user->pw_name}, {"local.servergid", getgrgid(user->pw_gid)->gr_name}});
  set_up("imap");
  for (const std::string& path : {registry_, registry_ + ".imap"}) {
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, uid);
  }
}

TEST_F(CounterSetup, ReportsTheMetadataToTools) {
  ConfigCache* metadata = countermsg_dbopen();
  EXPECT_EQ(take_strings(countermsg_getinfo(metadata, "imap", "conn")),
            (Strings{"type", "COUNTER", "size", "8", "scale", "10"}));
  // An empty counter name selects the entries of the object itself.
  EXPECT_EQ(take_strings(countermsg_getinfo(metadata, "imap", "")), (Strings{"scale", "3"}));
  EXPECT_EQ(countermsg_getinfo(metadata, "bare", "conn"), nullptr);
  // This list is unfiltered: the counters that creation drops are still in it.
  EXPECT_EQ(take_strings(_countermsg_getcounterlist(metadata, "imap")),
            (Strings{"bad", "conn", "name", "negative", "unsized"}));
  countermsg_dbclose(metadata);
}

}  // namespace
}  // namespace drovane::test
