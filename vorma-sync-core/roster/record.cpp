/*
 * Turns a roster record into bytes and back, and signs and hashes those bytes. The signed bytes
 * are the base of it all: the full form appends the signature to them, and the hash covers the
 * full form, so the next record's prev_hash also fixes this record's signature. Decoding walks the
 * same layout and checks lengths before it reads.
 */
#include "vorma-sync-core/roster/record.h"

#include <algorithm>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {
namespace {

constexpr std::string_view kMagic = "VSR1";
// Magic 4, group id 16, epoch 8, previous hash 32 and action 1 add up to 61.
constexpr std::size_t kSubjectAt = 61;
// The signer id takes 16 bytes and the signature 64.
constexpr std::size_t kSignerAndSignature = 80;

} // namespace

Bytes roster_signed_bytes(const RosterRecord& record) {
  Bytes out;
  // Room for the longest desktop record: 61 + 66 for the subject + 1 + 64 for a join signature +
  // 16 + 64 = 272. That includes the signature roster_record_bytes appends later.
  out.reserve(272);
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  put_bytes(out, record.group_id);
  put_u64_be(out, record.epoch);
  put_bytes(out, record.prev_hash);
  out.push_back(static_cast<std::uint8_t>(record.action));
  put_bytes(out, device_key_bytes(record.subject));
  // This byte tells the decoder whether 64 bytes of join signature follow.
  out.push_back(record.join_sig ? 1 : 0);
  if (record.join_sig) put_bytes(out, *record.join_sig);
  put_bytes(out, record.signer.bytes);
  return out;
}

Bytes roster_record_bytes(const RosterRecord& record) {
  Bytes out = roster_signed_bytes(record);
  put_bytes(out, record.signature);
  return out;
}

Digest32 record_hash(const RosterRecord& record) {
  internal::ensure_sodium();
  const Bytes bytes = roster_record_bytes(record);
  Digest32 digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return digest;
}

// The message holds no epoch or previous hash, so a device can sign it before its record's place
// in the chain is known.
Bytes join_message(const GroupId& group, const DeviceRecord& device) {
  Bytes out(group.begin(), group.end());
  put_bytes(out, device_key_bytes(device));
  return out;
}

RosterRecord make_roster_record(const DeviceKeys& keys, const GroupId& group, std::uint64_t epoch,
                                const Digest32& prev_hash, RosterAction action,
                                const DeviceRecord& subject,
                                const std::optional<Signature64>& join_sig) {
  // The signature starts empty and is filled in last, because it covers every other field;
  // changing one afterwards would make it stop matching.
  RosterRecord record{group, epoch, prev_hash, action, subject, join_sig, keys.id(), {}};
  record.signature = sign_labelled(keys.signing, HashLabel::Roster, roster_signed_bytes(record));
  return record;
}

SyncResult<RosterRecord> decode_roster_record(ByteView bytes) {
  if (bytes.size() < 4) return sync_fail(SyncErrorKind::Truncated);
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin(),
                  [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }))
    return sync_fail(SyncErrorKind::BadMagic);
  // The action sits at index 60, so at least 61 bytes are needed before it is read.
  if (bytes.size() <= 60) return sync_fail(SyncErrorKind::Truncated);
  const std::uint8_t action = bytes[60];
  if (action < 1 || action > 3) return sync_fail(SyncErrorKind::Codec);
  VORMA_ASSIGN_OR_RETURN(auto subject, decode_device(bytes.subspan(kSubjectAt)));

  // A subject's length varies, so later offsets follow from what its decoder consumed.
  std::size_t at = kSubjectAt + subject.consumed;
  if (bytes.size() <= at) return sync_fail(SyncErrorKind::Truncated);
  const std::uint8_t has_join_sig = bytes[at++];
  if (has_join_sig > 1) return sync_fail(SyncErrorKind::Codec);
  std::optional<Signature64> join_sig;
  if (has_join_sig == 1) {
    // Here at is no greater than the size, so the subtraction cannot wrap.
    if (bytes.size() - at < 64) return sync_fail(SyncErrorKind::Truncated);
    join_sig = take_array<64>(bytes.subspan(at));
    at += 64;
  }
  // The remainder must be exactly 80: 79 is Truncated and 81 is BadLength.
  const std::size_t rest = bytes.size() - at;
  if (rest < kSignerAndSignature) return sync_fail(SyncErrorKind::Truncated);
  if (rest > kSignerAndSignature) return sync_fail(SyncErrorKind::BadLength);

  RosterRecord record;
  record.group_id = take_array<16>(bytes.subspan(4));
  record.epoch = read_u64_be(bytes.subspan(20));
  record.prev_hash = take_array<32>(bytes.subspan(28));
  record.action = static_cast<RosterAction>(action);
  record.subject = subject.device;
  record.join_sig = join_sig;
  record.signer = DeviceId{take_array<16>(bytes.subspan(at))};
  record.signature = take_array<64>(bytes.subspan(at + 16));
  return record;
}

} // namespace vorma::sync
