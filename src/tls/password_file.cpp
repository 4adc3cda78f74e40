#include "tls/password_file.h"

#include <drovane/platform/support.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace drovane::tls {
namespace {

// An instance's services and their workers start together, and all use the same file name. Where the
// directory cannot be locked, a process that starts alone still succeeds.
UniqueFd take_turn(const std::string& directory) {
  UniqueFd lock(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock) TEMP_FAILURE_RETRY(flock(lock.get(), LOCK_EX));
  return lock;
}

class PasswordFile {
 public:
  explicit PasswordFile(const std::string& directory)
      : turn_(take_turn(directory)), path_(directory + "/sslpassword.conf") {
    // Whatever has the name now may be a link, or open in another process.
    unlink(path());
  }
  PasswordFile(const PasswordFile&) = delete;
  PasswordFile& operator=(const PasswordFile&) = delete;
  ~PasswordFile() {
    unlink(path());
    // A fork in another thread would share the lock, and keep it past the close.
    if (turn_) flock(turn_.get(), LOCK_UN);
  }

  const char* path() const { return path_.c_str(); }

  bool create(const Secret& password) const {
    const UniqueFd file(open(path(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    const auto put = [&](std::string_view text) {
      return retry_write(file.get(), text.data(), text.size()) >= 0;
    };
    return file && put("Internal (Software) Token: ") && put(password.view());
  }

 private:
  UniqueFd turn_;
  std::string path_;
};

}  // namespace

PinObject make_pin_object(const std::string& directory, const Secret& password) {
  const PasswordFile file(directory);
  SVRCOREFilePinObj* pin = nullptr;
  if (!file.create(password)) {
    sslinit_warn(nullptr, "unable to fopen sslpassword.conf");
  } else if (SVRCORE_CreateFilePinObj(&pin, file.path()) != 0) {
    sslinit_warn(nullptr, "couldn't create pinobj");
  }
  return PinObject(pin);
}

}  // namespace drovane::tls
