#pragma once

#include <md5.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/secret.h"

namespace drovane {

using Md5Digest = std::array<uint8_t, MD5_DIGEST_LENGTH>;

// Any part of a digest is a good hash already.
struct Md5DigestHash {
  size_t operator()(const Md5Digest& digest) const noexcept {
    size_t hash = 0;
    std::memcpy(&hash, digest.data(), sizeof hash);
    return hash;
  }
};

class Md5 {
 public:
  Md5() { MD5Init(&context_); }
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  // The context buffers its last input, which is often a password.
  ~Md5() { wipe(&context_, sizeof context_); }

  Md5& update(std::string_view bytes) {
    MD5Update(&context_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return *this;
  }

  Md5Digest finish() {
    Md5Digest digest;
    MD5Final(digest.data(), &context_);
    return digest;
  }

 private:
  MD5_CTX context_;
};

}  // namespace drovane
