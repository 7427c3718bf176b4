// Sealing a body for its recipient desktops and opening a received one once
// its header has been accepted: the length and SHA-256 the header signs, age
// decryption with this desktop's identity, the plaintext layout, and which
// kinds the sender's role may send.
//
//   SyncResult<Bytes> plain = encode_body(kind, kCodecDeflate, payload);
//   SyncResult<Bytes> body = seal_body(*plain, recipient_x25519_keys);
//   SyncResult<DecodedBody> got = open_envelope_body(header, body_bytes, my_age_secret, Desktop);
#pragma once

#include <span>

#include "vorma-sync-core/device.h"
#include "vorma-sync-core/envelope_header.h"
#include "vorma-sync-core/part_runner.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::sync {

// `out` followed by the age file of `plaintext` for the X25519 keys, so a
// caller can seal straight after room it keeps for a header; BadKey for no
// keys or a key of low order.
SyncResult<Bytes> seal_body(ByteView plaintext, std::span<const Key32> recipients, Bytes out = {});

// SHA-256 of the sealed body, the value a header carries as `body_hash`.
Digest32 body_hash(ByteView body);

// `body` is everything after the header. BodyHashMismatch (checked before
// any decryption), Decrypt with age's text, read_body_to_end's errors, or
// KindNotAllowed unless staged recordings come from phones and only they
// do. With `run`, the decryption's chunks are opened through it.
SyncResult<DecodedBody> open_envelope_body(const EnvelopeHeader& header, ByteView body,
                                           const Key32& age_identity, DeviceRole sender_role,
                                           const PartRunner& run = {});

} // namespace vorma::sync
