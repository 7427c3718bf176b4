// The invitation a phone reads from this desktop's QR code: the group, the
// relay room's label, a secret drawn for this invitation alone, this
// desktop's id and public keys, and the sync server's address. Its text is
// `write_phone_invite` (seven keys in a fixed order).
//
//   auto invite = make_phone_invite(engine.keys(), group, label, server.address, os_random_bytes);
//   std::string payload = vorma::sync::write_phone_invite(*invite);
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/sync/offers/pairing_code.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/pairing/phone_invite.h"

namespace vorma::app::sync {

// A fresh invitation; "sync: no randomness: {why}" when no secret can be drawn.
std::expected<vorma::sync::PhoneInvite, std::string>
make_phone_invite(const vorma::sync::DeviceKeys& keys, const vorma::sync::GroupId& group,
                  std::string_view label, std::string_view server, const RandomSource& random);

} // namespace vorma::app::sync
