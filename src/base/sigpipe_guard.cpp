#include "base/sigpipe_guard.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace drovane {
namespace {

sigset_t only_sigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool block_sigpipe() {
  const sigset_t sigpipe = only_sigpipe();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
  return sigismember(&previous, SIGPIPE) == 1;
}

}  // namespace

SigpipeGuard::SigpipeGuard() : was_blocked_(block_sigpipe()) {}

SigpipeGuard::~SigpipeGuard() {
  if (was_blocked_) return;
  const int saved = errno;
  const sigset_t sigpipe = only_sigpipe();
  const timespec no_wait{};
  while (sigtimedwait(&sigpipe, nullptr, &no_wait) < 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_UNBLOCK, &sigpipe, nullptr);
  errno = saved;
}

}  // namespace drovane
