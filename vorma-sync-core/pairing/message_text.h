// Text helpers shared by the pairing message codecs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vorma-core/json.h"

namespace vorma::sync {

// The compact JSON text of a message, keys in their insertion order. A string
// that is not UTF-8 is written with U+FFFD for its bad bytes instead of
// failing, so encoding a message always succeeds.
std::string compact_json_text(const OrderedJson& message);

// Unicode scalar values of UTF-8 text: the bytes that begin a character.
std::size_t scalar_value_count(std::string_view text);

} // namespace vorma::sync
