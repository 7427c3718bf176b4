// What the library benchmarks share to build their fixture libraries: ids in
// the library's format, reproducible from run to run, and checks that end the
// run with the step's name when a fixture step fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "app/database/pool.h"
#include "vorma-core/error.h"

namespace vorma::bench {

inline std::string fixture_id(std::uint64_t kind, std::uint64_t n) {
  return fmt::format("{:08x}-0000-4000-8000-{:012x}", kind, n);
}

inline void check(const vorma::Status& status, const char* what) {
  if (!status) {
    std::fprintf(stderr, "fixture: %s: %s\n", what, status.error().message.c_str());
    std::abort();
  }
}

template <class T> void check_result(const vorma::Result<T>& result, const char* what) {
  check(result ? vorma::Status() : std::unexpected(result.error()), what);
}

// The fixture library in `name` below the bench data folder (the
// VORMA_BENCH_DATA_DIR environment variable, else `default_root`), filled by
// `fill` on the first run and reused afterwards; a half-built one (no
// completion mark) is built again.
inline std::shared_ptr<vorma::app::database::DbPool>
open_built_library(const std::filesystem::path& default_root, std::string_view name,
                   std::string_view what,
                   const std::function<void(vorma::app::database::DbPool&)>& fill) {
  const char* root = std::getenv("VORMA_BENCH_DATA_DIR");
  const std::filesystem::path dir =
      (root && *root ? std::filesystem::path(root) : default_root) / std::string(name);
  const std::filesystem::path mark = dir / "complete";
  if (!std::filesystem::exists(mark)) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::create_directories(dir);
  const bool built = std::filesystem::exists(mark);
  auto opened = vorma::app::database::open_library_database(dir);
  if (!opened) {
    std::fprintf(stderr, "fixture: %s\n", opened.error().message.c_str());
    std::abort();
  }
  if (!built) {
    std::fprintf(stderr, "building the %.*s in %s (once)\n", static_cast<int>(what.size()),
                 what.data(), dir.string().c_str());
    fill(**opened);
    std::ofstream(mark) << "ok\n";
  }
  return *opened;
}

} // namespace vorma::bench
