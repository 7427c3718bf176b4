// A second desktop joining the group, after pairing proved both sides saw
// the same code. The inviting desktop stores a join task ('join:' + the
// joiner's id) before it posts the joiner's add record, so a failure or a
// crash after that is finished by a later tick; finishing keeps the joiner's
// profile, sends the grown roster to the other desktops, marks the joiner as
// its invitee and greets it, all in one transaction. The joining desktop
// installs the chain it was welcomed with, in one transaction, and stays
// 'joining' until the server's roster shows its add record.
//
//   VORMA_TRY(join_group(engine, joiner, join_sig, {.name = "Studio", .kind = "mac"}));
//   VORMA_TRY(install_joined_chain(engine, chain, group, inviter, {.name = me, .kind = "linux"}));
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/sync/group/join_task.h"
#include "app/sync/group/own_profile.h"
#include "app/sync/group/roster_flow.h"
#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device.h"

namespace vorma::app::sync {

struct SyncEngine;

// The inviting side; takes the engine lock. Errors: "sync: joining device
// invalid: …", "sync: only a desktop can join this way", "sync: no group",
// the device limit sentence (not for a joiner that is a member already), the
// fork sentence, and the texts of `finish_join_task`.
std::expected<void, std::string> join_group(SyncEngine& engine,
                                            const vorma::sync::DeviceRecord& joiner,
                                            const vorma::sync::Signature64& join_sig,
                                            const ProfileInput& profile);

// Who runs a join task: the pairing that stored it, or a later tick.
enum class JoinAttempt : std::uint8_t { Pairing, Resumed };

// Adds the task's joiner to the roster and does the bookkeeping after it: Ok
// or Forked (the task stays). A deferred roster change is an error text (the
// server's, "sync: the device list kept changing") and the task stays. A
// resumed task never adds back a joiner that was added and removed since:
// the task is dropped instead. The caller holds the engine lock.
std::expected<RosterOutcome, std::string>
finish_join_task(SyncEngine& engine, const JoinTask& task, std::uint64_t now_ms,
                 JoinAttempt attempt = JoinAttempt::Resumed);

// The joining side; takes the engine lock. Nothing is stored unless all of it
// is. Errors: "sync: invalid chain: …", "sync: chain belongs to another
// group", "sync: the chain doesn't include this desktop", "sync: already in a
// group", and the database, profile and marking texts.
std::expected<void, std::string> install_joined_chain(SyncEngine& engine,
                                                      vorma::sync::ByteView chain,
                                                      const vorma::sync::GroupId& expected_group,
                                                      const ProfileInput& inviter,
                                                      const ProfileInput& self);

} // namespace vorma::app::sync
