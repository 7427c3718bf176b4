// Sealing one outbox message for its recipient desktops: the body deflated
// (which needs neither recipients nor numbers, so it may be done ahead, on
// another thread) and encrypted to their age keys, under a header that names
// the roster state this device saw, signed with its key.
//
//   auto plain = deflate_body(kind, payload);
//   auto sealed = plain ? seal_envelope({.sender = engine.keys(), .roster = roster,
//                                        .recipients = numbered, .plain = *plain,
//                                        .sent_at_ms = now_ms, .message_id = id})
//                       : std::unexpected(plain.error());
//   if (!sealed) set_aside("sync: seal failed: " + sealed.error().text());
#pragma once

#include <span>

#include "app/sync/mailbox/mailbox.h"
#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/envelope_header.h"
#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::app::sync {

struct SealRequest {
  const vorma::sync::DeviceKeys& sender;
  const vorma::sync::Roster& roster; // the stored roster; its newest record is signed for
  std::span<const vorma::sync::EnvelopeRecipient> recipients;
  const vorma::sync::Bytes& plain; // deflate_body's result
  std::uint64_t sent_at_ms = 0;
  MessageId message_id{};
};

struct SealedEnvelope {
  vorma::sync::EnvelopeHeader header;
  vorma::sync::Bytes file; // the signed header, then the encrypted body
};

// The body's plaintext as it is sealed: kind, codec and the deflated payload.
// KindNotAllowed for a staged recording (only phones send those), Codec when
// the payload cannot be deflated.
vorma::sync::SyncResult<vorma::sync::Bytes> deflate_body(std::uint8_t kind,
                                                         vorma::sync::ByteView payload);

// KindNotAllowed for a staged recording, RecipientNotDesktop for a recipient
// that is no current desktop member, Codec for no, too many or repeated
// recipients, a plaintext without its kind and codec, or the body's own
// failures.
vorma::sync::SyncResult<SealedEnvelope> seal_envelope(const SealRequest& request);

} // namespace vorma::app::sync
