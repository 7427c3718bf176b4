// The desktop's signed answer to a phone that joined: the phone checks it to
// learn which desktop added it and at which roster record.
//
//   std::array<std::uint8_t, 152> reply = sign_phone_reply(keys, group, phone, me, epoch, hash);
#pragma once

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/signature.h"

namespace vorma::sync {

using PhoneReply = std::array<std::uint8_t, 152>;

// The 88 bytes group id, phone id, desktop id, epoch (big-endian) and record
// hash, followed by their signature under "vorma-sync/v1/phone-reply".
PhoneReply sign_phone_reply(const Ed25519KeyPair& keys, const GroupId& group, const DeviceId& phone,
                            const DeviceId& desktop, std::uint64_t epoch,
                            const Digest32& record_hash);

} // namespace vorma::sync
