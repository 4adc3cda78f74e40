#include <dlfcn.h>
#include <drovane/platform/runtime.h>
#include <unistd.h>

#include <cerrno>

void* dynamic_load(const char* path) noexcept {
  // For these dlopen() would hand out the program itself.
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  // dlopen() leaves no error number, so ask the file system for one.
  if (!library && access(path, R_OK) == 0) errno = ELIBBAD;
  return library;
}

void* dynamic_function(void* library, const char* name) noexcept {
  return library ? dlsym(library, name) : nullptr;
}

void dynamic_unload(void* library) noexcept {
  if (library) dlclose(library);
}
