// The relay room's label, refused as a pairing error unless it is in its
// normal form: the check every pairing step runs before the label names a
// room, salts keys or reaches the screen.
//
//   if (auto ok = check_pair_label(label); !ok) return ok.error();  // "pairing failed: invalid label"
#pragma once

#include <string_view>

#include "vorma-sync-core/error.h"

namespace vorma::sync {

// Ok for exactly 8 characters from "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// otherwise Pairing("invalid label").
SyncStatus check_pair_label(std::string_view text);

} // namespace vorma::sync
