#pragma once

namespace drovane {

// While one exists, a write of this thread to a closed peer fails with EPIPE and raises no signal. It is
// for writes that cannot pass MSG_NOSIGNAL; how the process handles SIGPIPE is the daemon's business.
class SigpipeGuard {
 public:
  SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  ~SigpipeGuard();

 private:
  bool was_blocked_;
};

}  // namespace drovane
