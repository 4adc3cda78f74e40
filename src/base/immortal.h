#pragma once

namespace drovane {

// The process's one T, made on first use and never destroyed: exit handlers and threads that are still
// running may use it after the static destructors have run.
template <typename T>
T& immortal() {
  static T* const instance = new T();
  return *instance;
}

}  // namespace drovane
