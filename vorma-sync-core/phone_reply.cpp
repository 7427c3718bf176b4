/*
 * Serialises the reply's fields, signs exactly those bytes and joins message and signature in one
 * fixed-size array.
 */
#include "vorma-sync-core/phone_reply.h"

#include <algorithm>

namespace vorma::sync {

PhoneReply sign_phone_reply(const Ed25519KeyPair& keys, const GroupId& group, const DeviceId& phone,
                            const DeviceId& desktop, std::uint64_t epoch,
                            const Digest32& record_hash) {
  Bytes message;
  // 16 + 16 + 16 + 8 + 32 = 88, which is also the signature's offset below; a new field has to
  // move both.
  message.reserve(88);
  put_bytes(message, group);
  put_bytes(message, phone.bytes);
  put_bytes(message, desktop.bytes);
  put_u64_be(message, epoch);
  put_bytes(message, record_hash);
  const Signature64 signature = sign_labelled(keys, HashLabel::PhoneReply, message);
  PhoneReply reply{};
  std::copy(message.begin(), message.end(), reply.begin());
  std::copy(signature.begin(), signature.end(), reply.begin() + 88);
  return reply;
}

} // namespace vorma::sync
