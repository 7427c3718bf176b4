#include "vorma-sync-core/open.h"

#include "vorma-core/error.h"
#include "vorma-sync-core/envelope_body.h"
#include "vorma-sync-core/envelope_sender.h"

namespace vorma::sync {
namespace {

// A refusal that a newer program would accept is not final.
OpenOutcome refusal(const SyncCoreError& error) {
  if (error.kind == SyncErrorKind::Unsupported) return NeedsUpdate{error.what, error.number};
  return Rejected{error};
}

} // namespace

std::expected<OpenOutcome, std::string> open_envelope(const ReceivingIdentity& me,
                                                      const StoredRoster& stored, ByteView envelope,
                                                      const PartRunner& run) {
  VORMA_ASSIGN_OR_RETURN(auto roster, require_roster(stored));

  auto parsed = parse_envelope_header(envelope);
  if (!parsed) return refusal(parsed.error());

  auto verdict = verify_sender(me.keys, *roster, roster->group_id, parsed->header);
  if (!verdict) return Rejected{verdict.error()};
  if (const auto* behind = std::get_if<NeedRoster>(&*verdict))
    return NeedsRoster{behind->roster_epoch};
  const DeviceRole role = std::get<SenderAccepted>(*verdict).sender.role;

  // Only a view of the body: it is never copied before it has been decrypted.
  auto body = open_envelope_body(parsed->header, envelope.subspan(parsed->header_len),
                                 me.age_secret, role, run);
  if (!body) return refusal(body.error());
  return Opened{OpenedEnvelope{std::move(parsed->header), body->kind, std::move(body->payload)}};
}

} // namespace vorma::sync
