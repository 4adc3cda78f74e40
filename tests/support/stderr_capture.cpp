/*
 * Redirects descriptor 2 of the whole process into a file in a temporary directory while an object
 * lives, and hands out the file's growth piece by piece.
 */
#include "support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace drovane::test {
namespace {

// A sanitizer's report must not vanish into the capture.
void send_sanitizer_reports_to([[maybe_unused]] long fd) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(fd));
#endif
}

}  // namespace

StderrCapture::StderrCapture() : original_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
  const int file = open(directory_.path("stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (file < 0) throw std::system_error(errno, std::generic_category(), "capturing the standard error");
  // Descriptor 2 now keeps the file open by itself, so `file` can be closed.
  dup2(file, STDERR_FILENO);
  close(file);
  send_sanitizer_reports_to(original_);
}

StderrCapture::~StderrCapture() {
  dup2(original_, STDERR_FILENO);
  send_sanitizer_reports_to(STDERR_FILENO);
  close(original_);
}

std::string StderrCapture::take() {
  // Once "ab" has been taken, taken_ is 2, and a file that holds "abcd" yields "cd".
  std::string text = read_file(directory_.path("stderr")).substr(taken_);
  taken_ += text.size();
  return text;
}

}  // namespace drovane::test
