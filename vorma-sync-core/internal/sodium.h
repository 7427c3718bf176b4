// libsodium is initialised once, before the first primitive runs.
#pragma once

#include <sodium.h>

namespace vorma::sync::internal {

inline void ensure_sodium() {
  // sodium_init picks the fastest implementations; it is idempotent and
  // thread-safe, and the hashes, signatures and MACs here run the same either way.
  [[maybe_unused]] static const int ready = sodium_init();
}

} // namespace vorma::sync::internal
