// The eight-character label that names a pairing on the relay and in an
// invitation, in its normal form (Crockford's alphabet, upper case).
#pragma once

#include <string_view>

namespace vorma::sync {

// Exactly 8 characters, each from "0123456789ABCDEFGHJKMNPQRSTVWXYZ".
bool is_pair_label(std::string_view text);

} // namespace vorma::sync
