/*
 * Writes the envelope header to bytes, reads it back and checks its signature.
 * envelope_header_bytes produces the signed part, to which encode_envelope_header adds the
 * signature. verify_envelope_signature rebuilds that signed part from the header's fields, so the
 * writer and parse_envelope_header must agree on every field's order and width. Parsing does not
 * check the signature: a caller has to verify it with the sender's key before relying on the
 * fields.
 */
#include "vorma-sync-core/envelope_header.h"

#include <algorithm>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-sync-core/recipients.h"
#include "vorma-sync-core/signature.h"

namespace vorma::sync {
namespace {

constexpr std::string_view kMagic = "VSE1";
// Magic 4, version 1, group, message and sender 16 each, time and epoch 8 each, roster hash 32 and
// the count 1 add up to 102.
constexpr std::size_t kFixedBytes = 102;    // up to the recipient list
constexpr std::size_t kRecipientBytes = 24; // id and seq
constexpr std::size_t kTrailerBytes = 104;  // body_len, body_hash, signature

// Reads four bytes unconditionally, so the caller checks the length first.
bool has_magic(ByteView bytes) {
  return std::equal(kMagic.begin(), kMagic.end(), bytes.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

} // namespace

Bytes envelope_header_bytes(const EnvelopeHeader& header) {
  Bytes out;
  // The last 40 bytes are body_len (8) and body_hash (32).
  out.reserve(kFixedBytes + kRecipientBytes * header.recipients.size() + 40);
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  out.push_back(header.version);
  put_bytes(out, header.group_id);
  put_bytes(out, header.message_id);
  put_bytes(out, header.sender.bytes);
  put_u64_be(out, header.sent_at_ms);
  put_u64_be(out, header.roster_epoch);
  put_bytes(out, header.roster_hash);
  out.push_back(static_cast<std::uint8_t>(header.recipients.size()));
  for (const EnvelopeRecipient& recipient : header.recipients) {
    put_bytes(out, recipient.id.bytes);
    put_u64_be(out, recipient.seq);
  }
  put_u64_be(out, header.body_len);
  put_bytes(out, header.body_hash);
  return out;
}

Bytes encode_envelope_header(const EnvelopeHeader& header) {
  Bytes out = envelope_header_bytes(header);
  put_bytes(out, header.signature);
  return out;
}

SyncResult<ParsedEnvelopeHeader> parse_envelope_header(ByteView envelope) {
  if (envelope.size() < 4) return sync_fail(SyncErrorKind::Truncated);
  if (!has_magic(envelope)) return sync_fail(SyncErrorKind::BadMagic);
  if (envelope.size() == 4) return sync_fail(SyncErrorKind::Truncated);
  // The version is judged before the remaining length, so a short envelope of version 2 is
  // reported as unsupported and not as truncated.
  const std::uint8_t version = envelope[4];
  if (version == 0) return sync_fail(SyncErrorKind::BadVersion);
  if (version > 1) return sync_fail_unsupported(UnsupportedWhat::Version, version);
  if (envelope.size() < kFixedBytes) return sync_fail(SyncErrorKind::Truncated);
  const std::size_t count = envelope[101];
  // Bounding the count first keeps the sizes below small: 32 recipients put the trailer at 102 +
  // 24 * 32 = 870 and end the header at 974.
  if (count == 0 || count > kMaxEnvelopeRecipients) return sync_fail(SyncErrorKind::Codec);
  const std::size_t trailer_at = kFixedBytes + kRecipientBytes * count;
  if (envelope.size() < trailer_at) return sync_fail(SyncErrorKind::Truncated);
  if (envelope.size() < trailer_at + kTrailerBytes) return sync_fail(SyncErrorKind::Truncated);

  EnvelopeHeader header;
  header.version = version;
  // Each offset is the previous one plus that field's width: 5 + 16 = 21, 21 + 16 = 37, 37 + 16 =
  // 53. The length checks above cover every read from here to the signature.
  header.group_id = take_array<16>(envelope.subspan(5));
  header.message_id = take_array<16>(envelope.subspan(21));
  header.sender = DeviceId{take_array<16>(envelope.subspan(37))};
  header.sent_at_ms = read_u64_be(envelope.subspan(53));
  header.roster_epoch = read_u64_be(envelope.subspan(61));
  header.roster_hash = take_array<32>(envelope.subspan(69));
  header.recipients.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ByteView entry = envelope.subspan(kFixedBytes + kRecipientBytes * i, kRecipientBytes);
    header.recipients.push_back({DeviceId{take_array<16>(entry)}, read_u64_be(entry.subspan(16))});
  }
  header.body_len = read_u64_be(envelope.subspan(trailer_at));
  header.body_hash = take_array<32>(envelope.subspan(trailer_at + 8));
  header.signature = take_array<64>(envelope.subspan(trailer_at + 40));

  // Ids are compared without their sequence numbers, so one device listed twice is refused even
  // when the numbers differ.
  std::vector<DeviceId> ids;
  ids.reserve(count);
  for (const EnvelopeRecipient& recipient : header.recipients)
    ids.push_back(recipient.id);
  VORMA_TRY(check_recipients_unique(ids));

  return ParsedEnvelopeHeader{std::move(header), trailer_at + kTrailerBytes};
}

SyncStatus verify_envelope_signature(const EnvelopeHeader& header, const Key32& sender_ed25519) {
  return verify_labelled(sender_ed25519, HashLabel::Envelope, envelope_header_bytes(header),
                         header.signature);
}

} // namespace vorma::sync
