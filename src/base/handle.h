// Owners for the resources of C libraries and of the operating system.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

namespace drovane {

template <auto Release>
struct Releaser {
  template <typename T>
  void operator()(T* resource) const noexcept {
    Release(resource);
  }
};

// For example: using Certificate = Handle<CERTCertificate, CERT_DestroyCertificate>;
template <typename T, auto Release>
using Handle = std::unique_ptr<T, Releaser<Release>>;

using UniqueFile = Handle<std::FILE, std::fclose>;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

  // Keeps errno, so that a function can report why it failed after its descriptors have closed.
  void reset(int fd = -1) {
    const int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    errno = saved;
  }

 private:
  int fd_ = -1;
};

}  // namespace drovane
