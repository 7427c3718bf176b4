// The invitation a desktop shows a phone as a QR code: the group and the
// desktop to join, the relay room to meet in and a fresh secret, which also
// keys the sealed channel between the two.
//
//   std::string qr_text = write_phone_invite(invite);
//   PairChannel channel = phone_channel(invite.secret, invite.label, PhoneChannelEnd::Desktop);
#pragma once

#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/pairing/pair_channel.h"

namespace vorma::sync {

struct PhoneInvite {
  GroupId group_id{};
  std::string label;  // the relay room, 8 characters of the pair alphabet
  Key32 secret{};     // made for this invitation only; wiped when the value goes
  DeviceId device_id; // the inviting desktop
  Key32 ed25519{};
  Key32 x25519{};
  std::string server; // the sync server address

  PhoneInvite() = default;
  PhoneInvite(const PhoneInvite&) = default;
  PhoneInvite& operator=(const PhoneInvite&) = default;
  ~PhoneInvite();
};

// Compact JSON with the keys "group_id", "label", "secret", "device_id",
// "ed25519", "x25519", "server" in that order, bytes in lower-case hex.
std::string write_phone_invite(const PhoneInvite& invite);

enum class PhoneChannelEnd : std::uint8_t { Desktop, Phone };

// The channel of an invitation: 64 bytes of HKDF-SHA-256 (salt the label,
// info "vorma-sync/v1/phone-channel"); the desktop sends under bytes 32-63
// and receives under bytes 0-31, the phone the other way round. The derived
// bytes are wiped once the keys are in the channel.
PairChannel phone_channel(const Key32& secret, std::string_view label, PhoneChannelEnd end);

} // namespace vorma::sync
