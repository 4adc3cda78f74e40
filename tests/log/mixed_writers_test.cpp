#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "log_fixture.h"
#include "support/shared_memory.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

// Without a server user, the log directory may belong to the workers, or to root and the workers' group.
enum class ServerUser { kNamed, kUnknown, kUnknownInAGroupDirectory };

void PrintTo(ServerUser user, std::ostream* out) {
  constexpr const char* names[] = {"Named", "Unknown", "UnknownInAGroupDirectory"};
  *out << names[static_cast<int>(user)];
}

Options server_user_options(ServerUser user) {
  if (user != ServerUser::kNamed) return {};
  const passwd* nobody = getpwnam("nobody");
  const group* its_group = nobody ? getgrgid(nobody->pw_gid) : nullptr;
  if (!its_group) throw std::runtime_error("the user nobody has no group");
  return {{"local.serveruid", "nobody"}, {"local.servergid", its_group->gr_name}};
}

// A root process writes beside ordinary ones, with and without the lock, while the ordinary ones roll the
// file over and over. Whoever happens to make a new file, everybody can write to it at once.
class MixedWriters : public ::testing::TestWithParam<ServerUser> {
 protected:
  MixedWriters() : instance_(server_user_options(GetParam())) {
    std::filesystem::create_directory(path("log"));
  }

  std::string path(std::string_view name) const { return instance_.directory().path(name); }

  ChildProcess writer(const std::string& name, int flags, bool as_root = false) const {
    return ChildProcess([this, name, flags, as_root] {
      // Without handing the tree over, which would hide the owner of the files that root makes.
      if (!as_root) drop_root();
      if (!eventually([&] { return go_->load(); })) return 1;
      configure(nullptr, {{"logdir", path("log")},
                          {"servicename", "imap"},
                          {"maxlogfilesize", "4000"},
                          {"maxlogfiles", "100000"}});
      for (int line = 0; line < kLines; ++line)
        hvlog(nullptr, HVLOG_ERROR | flags, "%s %d", name.c_str(), line);
      return 0;
    });
  }

  static constexpr int kLines = 3000;
  const Instance instance_;
  const Shared<std::atomic<bool>> go_;
};

INSTANTIATE_TEST_SUITE_P(, MixedWriters,
                         ::testing::Values(ServerUser::kNamed, ServerUser::kUnknown,
                                           ServerUser::kUnknownInAGroupDirectory));

TEST_P(MixedWriters, LoseNoLineAndGiveEachFileOneHeaderAtItsTop) {
  ChildProcess([&] { return become_ordinary_user(instance_.directory().path()), 0; }).wait();
  if (GetParam() == ServerUser::kUnknownInAGroupDirectory && geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_EQ(chown(path("log").c_str(), 0, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(path("log").c_str(), 0775), 0);
  }
  StderrCapture output;
  std::vector<ChildProcess> writers;
  writers.push_back(writer("root", 0, /*as_root=*/true));
  writers.push_back(writer("ordinary1", 0));
  writers.push_back(writer("ordinary2", 0));
  writers.push_back(writer("nolock", HVLOG_NOLOCK));
  *go_ = true;
  for (ChildProcess& w : writers) EXPECT_EQ(w.wait(), 0);

  EXPECT_EQ(output.take(), "");
  std::map<std::string, int> lines;
  int misplaced_headers = 0;
  const Strings files = list_directory(path("log"));
  for (const std::string& name : files) {
    std::istringstream contents(read_file(path("log/" + name)));
    int number = 0;
    for (std::string line; std::getline(contents, line); ++number) {
      const bool header =
          line.ends_with(")") && line.find("General Information: Log created (") != std::string::npos;
      if (number == 0) {
        EXPECT_TRUE(header) << name << ": " << line;
      } else if (header) {
        ++misplaced_headers;
      } else {
        const std::string text = line.substr(line.rfind("Error: ") + 7);
        ++lines[text.substr(0, text.find(' '))];
      }
    }
  }
  EXPECT_EQ(misplaced_headers, 0);
  EXPECT_EQ(lines, (std::map<std::string, int>{
                       {"nolock", kLines}, {"ordinary1", kLines}, {"ordinary2", kLines}, {"root", kLines}}));
  EXPECT_GT(files.size(), 20U);
}

}  // namespace
}  // namespace drovane::test
