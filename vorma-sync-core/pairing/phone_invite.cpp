/*
 * Writes a phone invitation as JSON and derives the sealed channel that belongs to it. Both ends
 * start from the same secret and label and so reach the same two keys; only their roles are
 * swapped. Temporary key material is wiped before the channel is returned.
 */
#include "vorma-sync-core/pairing/phone_invite.h"

#include <algorithm>

#include "vorma-core/json.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/hkdf.h"
#include "vorma-sync-core/internal/sodium.h"
#include "vorma-sync-core/pairing/message_text.h"

namespace vorma::sync {
namespace {

constexpr std::string_view kChannelInfo = "vorma-sync/v1/phone-channel";

ByteView ascii_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

// Copies hold their own secret, so this wipes one copy and leaves the others. sodium_memzero isn't
// optimised away as a plain memset could be.
PhoneInvite::~PhoneInvite() { sodium_memzero(secret.data(), secret.size()); }

std::string write_phone_invite(const PhoneInvite& invite) {
  return compact_json_text(OrderedJson{{"group_id", to_hex(invite.group_id)},
                                       {"label", invite.label},
                                       {"secret", to_hex(invite.secret)},
                                       {"device_id", to_string(invite.device_id)},
                                       {"ed25519", to_hex(invite.ed25519)},
                                       {"x25519", to_hex(invite.x25519)},
                                       {"server", invite.server}});
}

PairChannel phone_channel(const Key32& secret, std::string_view label, PhoneChannelEnd end) {
  Bytes derived = hkdf_sha256(secret, ascii_bytes(label), kChannelInfo, 64);
  Key32 phone_to_desktop{};
  Key32 desktop_to_phone{};
  std::copy_n(derived.begin(), 32, phone_to_desktop.begin());
  std::copy_n(derived.begin() + 32, 32, desktop_to_phone.begin());
  // Has to follow both copies, which read from this buffer.
  sodium_memzero(derived.data(), derived.size());
  // The sending key comes first: the desktop sends with the key the phone receives with.
  PairChannel channel = end == PhoneChannelEnd::Desktop
                            ? PairChannel(desktop_to_phone, phone_to_desktop)
                            : PairChannel(phone_to_desktop, desktop_to_phone);
  sodium_memzero(phone_to_desktop.data(), phone_to_desktop.size());
  sodium_memzero(desktop_to_phone.data(), desktop_to_phone.size());
  return channel;
}

} // namespace vorma::sync
