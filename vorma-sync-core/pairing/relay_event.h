// What a pairing relay link delivers to the pairing steps: the other end
// joined the room, a binary frame from it, or the end of the link.
#pragma once

#include <variant>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync {

struct PeerArrived {
  friend bool operator==(const PeerArrived&, const PeerArrived&) = default;
};

struct RelayFrame {
  Bytes bytes;
  friend bool operator==(const RelayFrame&, const RelayFrame&) = default;
};

// `expired`: the relay closed with the reason "expired"; clear for every
// other close, the end of the stream and a read error.
struct RelayEnded {
  bool expired = false;
  friend bool operator==(const RelayEnded&, const RelayEnded&) = default;
};

using RelayEvent = std::variant<PeerArrived, RelayFrame, RelayEnded>;

} // namespace vorma::sync
