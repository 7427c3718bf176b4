#include "vorma-core/shared_library.h"

#include <dlfcn.h>

namespace vorma {

namespace {
// dlerror's text is per thread and cleared by reading it.
std::string loader_reason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "unknown error";
}
} // namespace

Result<SharedLibrary> SharedLibrary::open(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail("Failed to load {}: {}", name, loader_reason());
  return SharedLibrary(handle, name);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

Result<void*> SharedLibrary::address(const char* symbol) const {
  if (handle_ == nullptr) return fail("Failed to load {}: the library is closed", name_);
  ::dlerror();
  void* found = ::dlsym(handle_, symbol);
  // A symbol's address may itself be null; only the loader's error says it is missing.
  if (found == nullptr)
    if (const char* reason = ::dlerror(); reason != nullptr)
      return fail("Failed to load {}: {}", name_, reason);
  return found;
}

} // namespace vorma
