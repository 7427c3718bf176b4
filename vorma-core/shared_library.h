// A shared library opened at run time. Heavy libraries that only a few
// features use (media decoding, text recognition, the inference runtime) are
// opened on first use instead of linked: every linked library and its own
// dependencies are mapped and their symbols resolved at each start, before
// main runs, whether the run needs them or not.
//
//   VORMA_ASSIGN_OR_RETURN(SharedLibrary lib, SharedLibrary::open("libz.so.1"));
//   VORMA_ASSIGN_OR_RETURN(auto* crc, lib.function<decltype(::crc32)>("crc32"));
#pragma once

#include <string>
#include <utility>

#include "vorma-core/error.h"

namespace vorma {

class SharedLibrary {
public:
  // Opens the library by its file name (a soname is searched for as the
  // loader would) with every symbol bound at once, kept out of the global
  // scope. Errors: "Failed to load <name>: <the loader's reason>".
  static Result<SharedLibrary> open(const std::string& name);

  SharedLibrary(SharedLibrary&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), name_(std::move(other.name_)) {}
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary(); // closes it: nothing taken from it may be used after

  // The address of a symbol the library defines, or of one from its
  // dependencies. Errors: "Failed to load <name>: <the loader's reason>".
  Result<void*> address(const char* symbol) const;

  // The function `symbol` with the type F, as in `function<decltype(::f)>("f")`.
  template <class F> Result<F*> function(const char* symbol) const {
    VORMA_ASSIGN_OR_RETURN(void* found, address(symbol));
    return reinterpret_cast<F*>(found);
  }

  const std::string& name() const { return name_; }

private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

  void* handle_ = nullptr;
  std::string name_;
};

} // namespace vorma
