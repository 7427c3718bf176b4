// The signed header of a sealed envelope: group, message, sender, the roster
// state the sender saw, the recipients with their sequence numbers, and the
// length and SHA-256 of the encrypted body that follows it.
//
//   header.signature = sign_labelled(keys, HashLabel::Envelope, envelope_header_bytes(header));
//   Bytes envelope = encode_envelope_header(header);   // then the body
//   SyncResult<ParsedEnvelopeHeader> parsed = parse_envelope_header(envelope);
#pragma once

#include <vector>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

struct EnvelopeRecipient {
  DeviceId id;
  std::uint64_t seq = 0; // this message's number in the sender's stream to this recipient
  friend bool operator==(const EnvelopeRecipient&, const EnvelopeRecipient&) = default;
};

struct EnvelopeHeader {
  std::uint8_t version = 1;
  GroupId group_id{};
  std::array<std::uint8_t, 16> message_id{};
  DeviceId sender;
  std::uint64_t sent_at_ms = 0;
  std::uint64_t roster_epoch = 0;
  Digest32 roster_hash{};
  std::vector<EnvelopeRecipient> recipients;
  std::uint64_t body_len = 0;
  Digest32 body_hash{};
  Signature64 signature{};
  friend bool operator==(const EnvelopeHeader&, const EnvelopeHeader&) = default;
};

// A header holds 1 to 32 recipients with distinct ids.
inline constexpr std::size_t kMaxEnvelopeRecipients = 32;

// The signed part: everything up to and including `body_hash`.
Bytes envelope_header_bytes(const EnvelopeHeader& header);

// The signed part followed by the signature: 206 + 24n bytes.
Bytes encode_envelope_header(const EnvelopeHeader& header);

struct ParsedEnvelopeHeader {
  EnvelopeHeader header;
  std::size_t header_len = 0; // where the body starts
};

// The header at the start of an envelope; the body is not looked at.
// Truncated, BadMagic, BadVersion, Unsupported(Version), or Codec for a
// recipient count outside 1 to 32 or a repeated recipient.
SyncResult<ParsedEnvelopeHeader> parse_envelope_header(ByteView envelope);

// BadSignature unless the sender's key signed the header's signed part.
SyncStatus verify_envelope_signature(const EnvelopeHeader& header, const Key32& sender_ed25519);

} // namespace vorma::sync
