// The messages two desktops exchange once their pairing channel is up: the
// inviting desktop says `hello`, the joining one answers `join`, the inviter
// answers `welcome` with the group's chain, and either may `abort` instead.
// Each is one compact JSON object tagged by "type", sealed into one frame.
//
//   std::string text = encode_pair_msg(PairHello{group, "Studio"});
//   SyncResult<PairMsg> msg = decode_pair_msg(text);   // Codec on any fault
//   if (msg && !pair_msg_within_limits(*msg)) fail(kOversizedPairingField);
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

struct PairHello {
  GroupId group_id{};
  std::string name; // the inviting desktop's device name; may be empty
  friend bool operator==(const PairHello&, const PairHello&) = default;
};

struct PairJoin {
  DeviceRecord device;
  // Over the group id from `hello` and the joiner's device key bytes.
  Signature64 join_sig{};
  std::string name;
  std::string kind; // the kind word of the joiner's profile; may be empty
  friend bool operator==(const PairJoin&, const PairJoin&) = default;
};

struct PairWelcome {
  Bytes chain;              // the group's roster chain bytes
  std::string profile_json; // the inviting desktop's profile as JSON text
  friend bool operator==(const PairWelcome&, const PairWelcome&) = default;
};

// The sender gives up; desktop and phone pairing both use it.
struct PairingAbort {
  std::string reason;
  friend bool operator==(const PairingAbort&, const PairingAbort&) = default;
};

using PairMsg = std::variant<PairHello, PairJoin, PairWelcome, PairingAbort>;

// Compact JSON, "type" first, then the variant's keys in a fixed order; every
// value a string. Text that is not UTF-8 is written with U+FFFD in its place.
std::string encode_pair_msg(const PairMsg& msg);

// One complete JSON document. "type" may stand anywhere; unknown keys are
// ignored; a known key given twice or a required one missing is refused.
// Values are decoded here, so every failure is Codec, whose cause is the
// reader's reason: "invalid hex" or "invalid length" for "group_id"; "invalid
// hex", decode_device's text or "invalid length" (bytes after the device) for
// "device"; "join_sig must be 64 hex bytes"; "invalid base64" for "chain".
SyncResult<PairMsg> decode_pair_msg(std::string_view text);

// What a receiver refuses a message over, as the relay failure text.
inline constexpr std::string_view kOversizedPairingField = "oversized pairing field";

// Names of at most 64 characters, a kind of 16, a reason of 200 (Unicode
// scalar values), a chain of 262,144 bytes and a profile of 8,192 bytes.
bool pair_msg_within_limits(const PairMsg& msg);

} // namespace vorma::sync
