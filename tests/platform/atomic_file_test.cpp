/*
 * Checks that replace_file() puts new contents in place as a whole or leaves the old file as it
 * was. An empty result means success; otherwise it carries the error number.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "support/child_process.h"
#include "support/files.h"

namespace drovane::test {
namespace {

namespace fs = std::filesystem;

TEST(ReplaceFile, KeepsTheModeAndDoesNotFollowAPlantedLink) {
  const TempDir directory;
  const std::string path = directory.write("file", "old");
  const std::string victim = directory.write("victim", "untouched");
  fs::permissions(path, fs::perms(0640));
  // Occupies the temporary name with a link; writing through it would change the victim.
  fs::create_symlink(victim, path + ".new");

  EXPECT_FALSE(replace_file(path, "new", {.temporary_path = path + ".new"}));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(read_file(victim), "untouched");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
}

TEST(ReplaceFile, AFailedWriteLeavesOnlyTheOldFile) {
  const TempDir directory;
  const std::string path = directory.write("file", "old");
  // The size limit and the ignored signal hold for a whole process, so a child takes them on.
  ChildProcess writer([&] {
    const rlimit tiny{4, 4};
    // Otherwise the signal would end the child before the write could fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    return replace_file(path, "far too long").value().error_number;
  });
  EXPECT_EQ(writer.wait(), EFBIG);
  EXPECT_EQ(read_file(path), "old");
  // One entry means that no temporary file was left behind.
  EXPECT_EQ(list_directory(directory.path()).size(), 1U);
}

}  // namespace
}  // namespace drovane::test
