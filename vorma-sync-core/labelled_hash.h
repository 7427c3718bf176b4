// Domain-separated SHA-256: every hashed or signed object of the sync
// protocol is hashed under its own label, so a signature over one kind of
// object can never be replayed as another.
//
//   Digest32 d = labelled_hash(HashLabel::Envelope, header_bytes);
#pragma once

#include <string_view>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync {

// The five labels a signature may be made under.
enum class HashLabel : std::uint8_t { Envelope, Request, Roster, Join, PhoneReply };

// "vorma-sync/v1/envelope", "vorma-sync/v1/request", ...
std::string_view label_text(HashLabel label);

// SHA-256 of the label's ASCII bytes, one 0x00 byte and the message.
Digest32 labelled_hash(HashLabel label, ByteView message);

} // namespace vorma::sync
