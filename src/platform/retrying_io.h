#pragma once

#include <cstddef>

namespace drovane {

// Like retry_send(), but returns how many bytes went out. When they are fewer than `length`, errno says why.
size_t send_until_failure(int fd, const void* buffer, size_t length);

}  // namespace drovane
