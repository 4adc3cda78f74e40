#include <drovane/platform/support.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "support/files.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;

TEST(MappedFile, HasTheAskedLengthAndNeverShrinksTheFile) {
  const struct {
    std::string before;
    off_t length;
    size_t mapped;
    std::string after;
  } cases[] = {{"", 3, 3, "X\0\0"s},
               {"abcd", 2, 2, "Xbcd"},
               {"ab", 3, 3, "Xb\0"s},
               {"ab", MAP_WHOLE_FILE, 2, "Xb"},
               {"", MAP_WHOLE_FILE, 0, ""}};
  const TempDir directory;
  for (const auto& c : cases) {
    const std::string path = directory.write("file", c.before);
    FileMap* map = map_open(path.c_str(), c.length, O_RDWR | O_CREAT, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->length, c.mapped);
    if (map->length > 0) map->base[0] = 'X';
    map_free(map);
    EXPECT_EQ(read_file(path), c.after);
  }
}

TEST(MappedFile, RefusesWhatIsNotThere) {
  const TempDir directory;
  EXPECT_EQ(map_open(directory.path("missing").c_str(), 8, O_RDWR, 0), nullptr);
  EXPECT_EQ(map_open(directory.write("short", "ab").c_str(), 8192, O_RDONLY, 0), nullptr);
}

TEST(RetryingIo, SendsEverythingAndReportsAClosedPeerWithoutASignal) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const std::string sent(3'000'000, 'x');
  std::thread receiver([&] {
    char first[10];
    char second[4000];
    const iovec buffers[] = {{first, sizeof first}, {second, sizeof second}};
    for (ssize_t left = std::ssize(sent); left > 0;) left -= retry_recvv(ends[1], buffers, 2);
    close(ends[1]);
  });
  EXPECT_EQ(retry_send(ends[0], sent.data(), sent.size()), std::ssize(sent));
  receiver.join();

  for (const auto send : {retry_send, retry_write}) {
    EXPECT_EQ(send(ends[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
  }
  close(ends[0]);
}

}  // namespace
}  // namespace drovane::test
