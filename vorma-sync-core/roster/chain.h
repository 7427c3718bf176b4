// A group's roster: its records in epoch order, each checked before it is
// appended, so every device holding the same chain agrees on its members.
//
//   SyncResult<Roster> roster = check_genesis(genesis);
//   SyncResult<bool> already = verify_roster_append(*roster, add);  // false: appended
//   Bytes stored = encode_chain(roster->records);
#pragma once

#include <span>
#include <vector>

#include "vorma-sync-core/roster/record.h"

namespace vorma::sync {

struct Roster {
  GroupId group_id{};
  std::vector<RosterRecord> records; // index = epoch
};

// A new roster holding a valid genesis: epoch 0, zero prev hash, no join
// signature, a desktop subject that signed it itself.
SyncResult<Roster> check_genesis(const RosterRecord& record);

// Appends a valid next record (false), or reports an identical record already
// at its epoch (true). RosterFork for a different validly signed record at an
// existing epoch. On any error the roster is unchanged.
SyncResult<bool> verify_roster_append(Roster& roster, const RosterRecord& record);

// Each record as a 32-bit big-endian length and its bytes; no count.
Bytes encode_chain(std::span<const RosterRecord> records);

// A whole chain, every record checked in order; a record repeated inside the
// chain is RosterEpoch, an empty chain Truncated.
SyncResult<Roster> decode_chain(ByteView bytes);

} // namespace vorma::sync
