// The messages between a desktop and a phone that scanned its invitation:
// the phone asks with `phone_join`, the desktop answers `phone_welcome`, and
// either may `abort`. Values stay text here: the desktop's phone runner
// checks and decodes each field itself, with its own sentences.
//
//   std::string text = encode_phone_msg(PhoneWelcome{to_hex(reply), "Studio"});
//   SyncResult<PhoneMsg> msg = decode_phone_msg(frame_text);   // Codec on any fault
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "vorma-sync-core/error.h"
#include "vorma-sync-core/pairing/pair_msg.h"

namespace vorma::sync {

struct PhoneJoin {
  std::string ed25519;  // the phone's public key, 64 hex characters
  std::string name;     // the phone's name
  std::string join_sig; // over the group id and the phone's device key bytes, 128 hex characters
  std::string mac;      // proof of the invitation secret, 64 hex characters
  friend bool operator==(const PhoneJoin&, const PhoneJoin&) = default;
};

struct PhoneWelcome {
  std::string reply; // the signed phone reply, 304 hex characters
  std::string name;  // this desktop's device name
  friend bool operator==(const PhoneWelcome&, const PhoneWelcome&) = default;
};

using PhoneMsg = std::variant<PhoneJoin, PhoneWelcome, PairingAbort>;

// Compact JSON, "type" first, then the variant's keys in a fixed order.
std::string encode_phone_msg(const PhoneMsg& msg);

// The same reading rules as decode_pair_msg; every key of a variant is
// required and must hold a string.
SyncResult<PhoneMsg> decode_phone_msg(std::string_view text);

} // namespace vorma::sync
