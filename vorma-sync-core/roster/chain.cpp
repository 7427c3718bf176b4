/*
 * Grows a roster one checked record at a time and converts it to and from bytes. A chain starts in
 * check_genesis, and later records pass through verify_roster_append, which judges the signer by
 * the members before the record and then hands over to the add or remove rules. decode_chain takes
 * the same path, so stored or received bytes meet the same rules as a live append. Throughout, a
 * record's index in the vector equals its epoch.
 */
#include "vorma-sync-core/roster/chain.h"

#include <algorithm>
#include <limits>

#include "vorma-core/error.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/signature.h"

namespace vorma::sync {
namespace {

using K = SyncErrorKind;

SyncStatus verify_record_signature(const RosterRecord& record, const Key32& signer_key) {
  return verify_labelled(signer_key, HashLabel::Roster, roster_signed_bytes(record),
                         record.signature);
}

// A different record at an epoch the roster already holds: a fork when a
// desktop that could have signed it there did.
SyncCoreError conflict_error(const Roster& roster, const RosterRecord& record) {
  // A genesis signs for itself, so one with a different signer is refused before any lookup.
  if (record.epoch == 0 && record.signer != record.subject.id) return {K::RosterSigner};
  // Counts the records that decide who could sign: for epoch 2 these are records 0 and 1, so the
  // lookup asks for epoch 1. A genesis has none before it and is judged by the held genesis.
  const std::size_t before = record.epoch == 0 ? 1 : record.epoch;
  const auto signer = desktop_member_at(roster.records, record.signer, before - 1);
  if (!signer) return {K::RosterSigner};
  if (verify_record_signature(record, signer->ed25519)) return {K::RosterFork};
  return {K::BadSignature};
}

SyncStatus check_add(const Roster& roster, const RosterRecord& record) {
  if (find_member(roster.records, record.subject.id)) return sync_fail(K::RosterSubject);
  if (!record.join_sig) return sync_fail(K::RosterJoinSig);
  // The subject's own key signs over the group id, so a desktop cannot add a device that did not
  // agree to join this group.
  if (!verify_labelled(record.subject.ed25519, HashLabel::Join,
                       join_message(roster.group_id, record.subject), *record.join_sig))
    return sync_fail(K::RosterJoinSig);
  return {};
}

SyncStatus check_remove(const Roster& roster, const RosterRecord& record) {
  if (record.join_sig) return sync_fail(K::Codec);
  const std::vector<DeviceRecord> members = members_at(roster.records, roster.records.size());
  // Compares the whole device record, not just its id, so a remove that carries other keys for a
  // member is refused.
  if (std::find(members.begin(), members.end(), record.subject) == members.end())
    return sync_fail(K::RosterSubject);
  // Only desktops can sign records, so without the last one the roster could accept no further
  // change. This holds for a desktop removing itself too.
  if (record.subject.role == DeviceRole::Desktop &&
      std::count_if(members.begin(), members.end(),
                    [](const DeviceRecord& m) { return m.role == DeviceRole::Desktop; }) == 1)
    return sync_fail(K::RosterSigner);
  return {};
}

} // namespace

SyncResult<Roster> check_genesis(const RosterRecord& record) {
  if (record.action != RosterAction::Genesis || record.epoch != 0) return sync_fail(K::RosterEpoch);
  if (record.prev_hash != Digest32{}) return sync_fail(K::RosterPrev);
  if (record.join_sig) return sync_fail(K::Codec);
  VORMA_TRY(check_device_id(record.subject));
  if (record.subject.role != DeviceRole::Desktop) return sync_fail(K::RosterRole);
  // Tying the signer to the subject is what allows the signature check below to use the key the
  // record itself carries.
  if (record.signer != record.subject.id) return sync_fail(K::RosterSigner);
  if (!verify_record_signature(record, record.subject.ed25519)) return sync_fail(K::BadSignature);
  return Roster{record.group_id, {record}};
}

// Needs a roster that already holds its genesis, since the last record is read without a check for
// emptiness.
SyncResult<bool> verify_roster_append(Roster& roster, const RosterRecord& record) {
  if (record.group_id != roster.group_id) return sync_fail(K::GroupMismatch);
  if (record.epoch < roster.records.size()) {
    if (roster_record_bytes(roster.records[record.epoch]) == roster_record_bytes(record))
      return true;
    return std::unexpected(conflict_error(roster, record));
  }
  const RosterRecord& last = roster.records.back();
  // The test for the maximum keeps last.epoch + 1 from wrapping round to 0.
  if (last.epoch == std::numeric_limits<std::uint64_t>::max() || record.epoch != last.epoch + 1)
    return sync_fail(K::RosterEpoch);
  if (record.prev_hash != record_hash(last)) return sync_fail(K::RosterPrev);
  if (record.action == RosterAction::Genesis) return sync_fail(K::RosterEpoch);
  // The lookup stops at the last held record, so a new record cannot make its own signer a member.
  const auto signer = desktop_member_at(roster.records, record.signer, last.epoch);
  if (!signer) return sync_fail(K::RosterSigner);
  if (!verify_record_signature(record, signer->ed25519)) return sync_fail(K::BadSignature);
  VORMA_TRY(check_device_id(record.subject));
  VORMA_TRY(record.action == RosterAction::Add ? check_add(roster, record)
                                               : check_remove(roster, record));
  // The only change to the roster, made after all checks. It may reallocate, so `last` must not be
  // used past this point.
  roster.records.push_back(record);
  return false;
}

Bytes encode_chain(std::span<const RosterRecord> records) {
  Bytes out;
  for (const RosterRecord& record : records) {
    const Bytes bytes = roster_record_bytes(record);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // The highest byte goes first: a size of 208 becomes 00 00 00 d0.
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(size >> shift));
    put_bytes(out, bytes);
  }
  return out;
}

SyncResult<Roster> decode_chain(ByteView bytes) {
  std::optional<Roster> roster;
  while (!bytes.empty()) {
    if (bytes.size() < 4) return sync_fail(K::Truncated);
    const std::size_t size = std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 |
                             std::size_t{bytes[2]} << 8 | std::size_t{bytes[3]};
    bytes = bytes.subspan(4);
    // Has to precede first(size), which is undefined for a size beyond the span.
    if (size > bytes.size()) return sync_fail(K::Truncated);
    VORMA_ASSIGN_OR_RETURN(auto record, decode_roster_record(bytes.first(size)));
    bytes = bytes.subspan(size);
    if (!roster) {
      VORMA_ASSIGN_OR_RETURN(auto genesis, check_genesis(record));
      roster = std::move(genesis);
      continue;
    }
    VORMA_ASSIGN_OR_RETURN(auto already, verify_roster_append(*roster, record));
    // An append reports a held record as success, but in a stored chain a repeat would break the
    // match of index and epoch.
    if (already) return sync_fail(K::RosterEpoch);
  }
  if (!roster) return sync_fail(K::Truncated);
  return std::move(*roster);
}

} // namespace vorma::sync
