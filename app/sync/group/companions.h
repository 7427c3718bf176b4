// Phones join the group as companions of the desktop that paired them. The
// phone's task ('companion:' + its id) is stored before its add record goes
// to the sync server, so a pairing cut short is settled later: the tick's
// companion check finishes a task (the phone's profile kept, the new roster
// and the profile sent to the other desktops) or drops it, but only against
// a roster the server has just confirmed.
//
//   auto added = add_companion(engine, phone, join_sig, "Pixel");   // takes the engine lock
//   auto tasks = read_join_tasks(conn, kCompanionPrefix);           // the tick, under the writer
//   auto all_done = check_companions(engine, now_ms, *tasks);       // the tick, engine lock held
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "app/sync/group/join_task.h"
#include "app/sync/group/roster_flow.h"
#include "app/sync/pairing/group_side.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::app::sync {

struct SyncEngine;

inline constexpr std::size_t kMaxGroupMembers = 16;

enum class CompanionSettled : std::uint8_t { Kept, NotKept, Undecided };

// The epoch and hash of the newest add record of `device`, when it is a
// current member brought in by an add record (the genesis is never looked at).
std::optional<CompanionAdded> find_add_record(const vorma::sync::Roster& roster,
                                              const vorma::sync::DeviceId& device);

// Takes the engine lock. Errors before anything is stored: "sync: joining
// phone invalid: …", "sync: only a phone can be added this way", "sync: no
// group", "sync: joining phone's signature invalid: …", the device limit
// sentence. After the task is stored it stays on any failure: the roster
// change's texts (the fork sentence, the server's), "sync: the phone was removed".
std::expected<CompanionAdded, std::string> add_companion(SyncEngine& engine,
                                                         const vorma::sync::DeviceRecord& phone,
                                                         const vorma::sync::Signature64& join_sig,
                                                         const std::string& name);

// After a failed pairing: whether the phone stayed in the roster, once the
// server confirmed it. Takes the engine lock.
std::expected<CompanionSettled, std::string> settle_companion(SyncEngine& engine,
                                                              const vorma::sync::DeviceId& phone);

// The tick's check: true when every task was finished or dropped against a
// freshly confirmed roster, false when the roster could not be confirmed
// (forked, or the server deferred). No tasks: true without asking the server.
std::expected<bool, std::string> check_companions(SyncEngine& engine, std::uint64_t now_ms,
                                                  std::span<const JoinTask> tasks);

// Posts the phone's add record and, once it is in, finishes the task.
std::expected<RosterOutcome, std::string>
run_companion_task(SyncEngine& engine, const JoinTask& task, std::uint64_t now_ms);

// In one transaction: for a phone that is a member, its profile stored, the
// roster and its profile queued to the other desktops; the task deleted either way.
std::expected<void, std::string> finish_companion_task(SyncEngine& engine, const JoinTask& task,
                                                       std::uint64_t now_ms);

} // namespace vorma::app::sync
