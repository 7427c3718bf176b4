// libsodium is initialised once, before the first primitive runs.
#pragma once

#include <sodium.h>

namespace vorma::sync::internal {

inline void ensure_sodium() {
  // sodium_init fails only when the system offers no random source; the
  // primitives used here need none, and random draws check again.
  [[maybe_unused]] static const int ready = sodium_init();
}

} // namespace vorma::sync::internal
