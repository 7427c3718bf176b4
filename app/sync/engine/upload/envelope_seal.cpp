/*
 * Turns a payload into a signed, encrypted envelope in two stages. The first deflates it behind
 * its kind and codec bytes; the second takes that plaintext, looks up each recipient's key in the
 * roster, encrypts the body to those keys and puts the signed header in front. No state is shared
 * between the stages, so the first may run earlier or on another thread. The header is completed
 * in a fixed order: body length and hash, then the signature over them, then the final encoding.
 */
#include "app/sync/engine/upload/envelope_seal.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-sync-core/deflate_chunks.h"
#include "vorma-sync-core/envelope_body.h"
#include "vorma-sync-core/recipients.h"
#include "vorma-sync-core/roster/queries.h"
#include "vorma-sync-core/signature.h"

namespace vorma::app::sync {
namespace {

// Payloads up to this size are deflated as one stream on the calling thread.
constexpr std::size_t kChunkBytes = 1 << 20;
constexpr unsigned kMostThreads = 8;

} // namespace

vorma::sync::SyncResult<vorma::sync::Bytes> deflate_body(std::uint8_t kind,
                                                         vorma::sync::ByteView payload) {
  if (kind == vorma::sync::kKindStagedRecording)
    return vorma::sync::sync_fail(vorma::sync::SyncErrorKind::KindNotAllowed);
  if (payload.size() <= kChunkBytes)
    return vorma::sync::encode_body(kind, vorma::sync::kCodecDeflate, payload);
  // A snapshot's many megabytes are deflated on several cores at once.
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
  // hardware_concurrency may return 0 when the count is unknown, and the clamp turns that into 1.
  // The two bytes passed last are the kind and codec, which the second stage expects at the start
  // of the plaintext.
  return vorma::sync::deflate_chunks(payload, {.chunk_bytes = kChunkBytes, .threads = cores},
                                     vorma::sync::Bytes{kind, vorma::sync::kCodecDeflate});
}

vorma::sync::SyncResult<SealedEnvelope> seal_envelope(const SealRequest& request) {
  using vorma::sync::SyncErrorKind;
  // Must come before the kind check, which reads the first byte.
  if (request.plain.size() < 2) return vorma::sync::sync_fail(SyncErrorKind::Codec);
  if (request.plain[0] == vorma::sync::kKindStagedRecording)
    return vorma::sync::sync_fail(SyncErrorKind::KindNotAllowed);
  // Without this, back() below would be undefined on an empty roster.
  if (request.roster.records.empty()) return vorma::sync::sync_fail(SyncErrorKind::Truncated);

  const std::vector<vorma::sync::DeviceRecord> desktops =
      vorma::sync::active_members(request.roster.records);
  std::vector<vorma::sync::DeviceId> ids;
  std::vector<vorma::sync::Key32> keys;
  for (const auto& recipient : request.recipients) {
    const vorma::sync::DeviceRecord* found = nullptr;
    for (const auto& desktop : desktops)
      if (desktop.id == recipient.id) found = &desktop;
    // A member whose record lacks an encryption key is refused like a stranger. One bad recipient
    // fails the whole envelope.
    if (!found || !found->x25519) return vorma::sync::sync_fail(SyncErrorKind::RecipientNotDesktop);
    ids.push_back(recipient.id);
    keys.push_back(*found->x25519);
  }
  VORMA_TRY(vorma::sync::check_recipients_unique(ids));

  // Epoch and hash are taken from the same newest record, so they name one roster state.
  const vorma::sync::RosterRecord& tip = request.roster.records.back();
  SealedEnvelope sealed;
  vorma::sync::EnvelopeHeader& header = sealed.header;
  header.group_id = request.roster.group_id;
  header.message_id = request.message_id;
  header.sender = request.sender.id();
  header.sent_at_ms = request.sent_at_ms;
  header.roster_epoch = tip.epoch;
  header.roster_hash = vorma::sync::record_hash(tip);
  header.recipients.assign(request.recipients.begin(), request.recipients.end());

  // Every field of the header has a fixed size, so the body is sealed
  // straight after room for it and the header written in front once the
  // body's length and hash are known: the sealed body is never copied.
  const std::size_t header_len = vorma::sync::encode_envelope_header(header).size();
  VORMA_ASSIGN_OR_RETURN(
      sealed.file, vorma::sync::seal_body(request.plain, keys, vorma::sync::Bytes(header_len)));
  // A view into sealed.file, valid only while that buffer is not resized.
  const vorma::sync::ByteView body = vorma::sync::ByteView(sealed.file).subspan(header_len);
  header.body_len = body.size();
  header.body_hash = vorma::sync::body_hash(body);
  // Signed last, because changing the length or hash afterwards would invalidate the signature.
  header.signature =
      vorma::sync::sign_labelled(request.sender.signing, vorma::sync::HashLabel::Envelope,
                                 vorma::sync::envelope_header_bytes(header));
  const vorma::sync::Bytes encoded = vorma::sync::encode_envelope_header(header);
  // Fills exactly the room reserved above, leaving the body untouched.
  std::copy(encoded.begin(), encoded.end(), sealed.file.begin());
  return sealed;
}

} // namespace vorma::app::sync
