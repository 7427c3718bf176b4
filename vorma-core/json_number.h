// Whole numbers as JSON writers send them. A client's JSON library may write
// an integer as a float (Python's `json` writes `1000.0`, JavaScript may send
// `-0`); where a value must be an integer, such a float names that integer.
//
//   const Json limit = whole_number_as_integer(args["limit"]); // 1000.0 -> 1000
//   if (limit.is_number_unsigned()) use(limit.get<std::uint64_t>());
#pragma once

#include "vorma-core/json.h"

namespace vorma {

// A float with no fraction that a 64-bit integer holds, as that integer (an
// unsigned one from 0 up, so `-0.0` is 0); every other value as it is: a
// fraction, a float beyond 64 bits and a non-number stay what a reader of
// integers refuses.
Json whole_number_as_integer(const Json& value);

} // namespace vorma
