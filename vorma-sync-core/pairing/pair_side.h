// Which end of a pairing a desktop plays: A invites, B joins. The value is
// the side byte that opens its key-exchange message.
#pragma once

#include <cstdint>

namespace vorma::sync {

enum class PairSide : std::uint8_t { A = 'A', B = 'B' };

constexpr PairSide other_side(PairSide side) {
  return side == PairSide::A ? PairSide::B : PairSide::A;
}

} // namespace vorma::sync
