// Seeded mutations of valid bytes for the readers' random-input tests: one to
// four edits a round (a bit flipped, a byte changed, a cut, a short run
// inserted), all within the first `span` bytes when a test aims at a header.
//
//   ByteMutator mutator(0x5e1);
//   const Bytes bad = mutator.mutate(good);          // anywhere
//   const Bytes bad_header = mutator.mutate(good, 300);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync::testing {

class ByteMutator {
public:
  explicit ByteMutator(std::uint32_t seed) : random_(seed) {}

  Bytes mutate(Bytes bytes, std::size_t span = std::numeric_limits<std::size_t>::max()) {
    const int edits = 1 + static_cast<int>(random_() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t room = std::min(span, bytes.size());
      const std::size_t at = room == 0 ? 0 : random_() % room;
      switch (random_() % 4) {
      case 0:
        if (at < bytes.size()) bytes[at] ^= static_cast<std::uint8_t>(1u << (random_() % 8));
        break;
      case 1:
        if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(random_());
        break;
      case 2: bytes.resize(at); break;
      case 3:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), 1 + random_() % 40,
                     static_cast<std::uint8_t>(random_()));
        break;
      }
    }
    return bytes;
  }

  // The mutator's generator, for a test's own draws (piece sizes and such).
  std::mt19937& random() { return random_; }

private:
  std::mt19937 random_;
};

} // namespace vorma::sync::testing
