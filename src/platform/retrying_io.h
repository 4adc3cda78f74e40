#pragma once

#include <cerrno>
#include <cstddef>

namespace drovane {

// Whether a system call that failed with this error number may succeed when it is made again.
inline bool is_transient(int error) {
  return error == EAGAIN || error == EINTR || error == ENOMEM || error == ENOSR || error == ENOBUFS;
}

// Like retry_send(), but returns how many bytes went out. When they are fewer than `length`, errno says why.
size_t send_until_failure(int fd, const void* buffer, size_t length);

}  // namespace drovane
