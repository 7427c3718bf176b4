// One signed record of a group's roster: the genesis, or the adding or
// removing of one device, chained to the record before it by its hash.
//
//   RosterRecord add = make_roster_record(me, group, epoch, record_hash(last),
//                                         RosterAction::Add, joiner, join_sig);
//   Bytes wire = roster_record_bytes(add);
//   SyncResult<RosterRecord> back = decode_roster_record(wire);
#pragma once

#include <optional>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device.h"
#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

enum class RosterAction : std::uint8_t { Genesis = 1, Add = 2, Remove = 3 };

struct RosterRecord {
  GroupId group_id{};
  std::uint64_t epoch = 0; // the record's index in the chain
  Digest32 prev_hash{};    // record_hash of the record before; zeros in the genesis
  RosterAction action = RosterAction::Genesis;
  DeviceRecord subject;
  std::optional<Signature64> join_sig; // the subject's own, on Add only
  DeviceId signer;
  Signature64 signature{};
  friend bool operator==(const RosterRecord&, const RosterRecord&) = default;
};

// Everything but the signature.
Bytes roster_signed_bytes(const RosterRecord& record);

// The signed bytes followed by the signature.
Bytes roster_record_bytes(const RosterRecord& record);

// Plain SHA-256 of roster_record_bytes, the signature included.
Digest32 record_hash(const RosterRecord& record);

// What a joining device signs under "vorma-sync/v1/join": the group id and its key bytes.
Bytes join_message(const GroupId& group, const DeviceRecord& device);

// A record signed by this desktop under "vorma-sync/v1/roster".
RosterRecord make_roster_record(const DeviceKeys& keys, const GroupId& group, std::uint64_t epoch,
                                const Digest32& prev_hash, RosterAction action,
                                const DeviceRecord& subject,
                                const std::optional<Signature64>& join_sig);

// Exactly one record: Truncated, BadMagic, Codec, the subject's decoding
// errors, or BadLength for bytes after the signature. Signatures are not
// checked here (see check_genesis and verify_roster_append).
SyncResult<RosterRecord> decode_roster_record(ByteView bytes);

} // namespace vorma::sync
