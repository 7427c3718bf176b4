/*
 * Judges an envelope header against the receiver's own roster. Checks run in a fixed order and the
 * first failure decides the error, with the signature last, except that a header naming a newer
 * epoch leaves early with NeedRoster.
 */
#include "vorma-sync-core/envelope_sender.h"

#include <algorithm>

#include "vorma-core/error.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::sync {

SyncResult<SenderVerdict> verify_sender(const DeviceKeys& keys, const Roster& roster,
                                        const GroupId& expected_group,
                                        const EnvelopeHeader& header) {
  using K = SyncErrorKind;
  if (header.group_id != roster.group_id || roster.group_id != expected_group)
    return sync_fail(K::GroupMismatch);
  if (roster.records.empty()) return sync_fail(K::RosterPrev);

  const std::span<const RosterRecord> records = roster.records;
  const auto sender = find_member(records, header.sender);
  if (header.roster_epoch > records.back().epoch) {
    // A known sender must still have signed it; an unknown one may be newer than our roster.
    if (sender) {
      VORMA_TRY(verify_envelope_signature(header, sender->ed25519));
    }
    return NeedRoster{header.roster_epoch};
  }
  // Indexing by epoch relies on record i carrying epoch i; the branch above has already taken
  // epochs past the last record.
  if (record_hash(records[header.roster_epoch]) != header.roster_hash)
    return sync_fail(K::RosterPrev);
  if (!sender) return sync_fail(K::UnknownSender);

  const DeviceId own_id = keys.id();
  const auto addressed_to = [&](const DeviceId& id) {
    return std::any_of(header.recipients.begin(), header.recipients.end(),
                       [&](const EnvelopeRecipient& r) { return r.id == id; });
  };
  if (!addressed_to(own_id)) return sync_fail(K::NotRecipient);
  if (sender->role == DeviceRole::Phone) {
    const auto added_by = member_added_by(records, sender->id);
    // A phone's envelope must have exactly one recipient, the member that added it; a phone with
    // no recorded adder is refused too.
    if (header.recipients.size() != 1 || !added_by || header.recipients[0].id != *added_by)
      return sync_fail(K::NotRecipient);
  }
  // Membership is judged at the epoch the header names, so a desktop added later does not count.
  for (const EnvelopeRecipient& recipient : header.recipients)
    if (!desktop_member_at(records, recipient.id, header.roster_epoch))
      return sync_fail(K::RecipientNotDesktop);
  VORMA_TRY(verify_envelope_signature(header, sender->ed25519));
  return SenderAccepted{*sender};
}

} // namespace vorma::sync
