// Bytes from the kernel's CSPRNG, for keys, codes, nonces and identifiers.
//
//   std::array<std::uint8_t, 32> verifier{};
//   VORMA_TRY(vorma::fill_random_bytes(verifier));
#pragma once

#include <cstdint>
#include <span>

#include "vorma-core/error.h"

namespace vorma {

// getrandom(2) without flags waits only until the pool is first seeded and is
// retried when interrupted; the error is the system's text.
Status fill_random_bytes(std::span<std::uint8_t> bytes);

} // namespace vorma
