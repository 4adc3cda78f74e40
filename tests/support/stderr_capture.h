#pragma once

#include <string>

#include "support/files.h"

namespace drovane::test {

// Collects what goes to the standard error, where the default log writes until it is configured.
class StderrCapture {
 public:
  StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture();

  // What was written since the last call.
  std::string take();

 private:
  TempDir directory_;
  int original_;
  size_t taken_ = 0;
};

}  // namespace drovane::test
