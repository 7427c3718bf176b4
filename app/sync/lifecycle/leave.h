// Leaving the group: this computer tells the others through the roster (or,
// as the last member, retires the group on the server), forgets its sync
// bookkeeping, empties the sync folders and deletes its device secret. Every
// meeting and dictation stays. An unreachable server leaves everything as it
// was ("Couldn't reach the sync server. Try again.").
//
//   auto left = leave(core);   // the status refresh follows in every case
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "vorma-sync-core/roster/chain.h"

namespace vorma::app::sync {

class SyncCore;
struct SyncEngine;

inline constexpr const char* kServerUnreachable = "Couldn't reach the sync server. Try again.";

// This device is in `roster` and no other desktop is.
bool is_last_member(const SyncEngine& engine, const vorma::sync::Roster& roster);

// Empties the incoming folder (staged recordings are kept) and deletes every
// file of the outgoing one; files that cannot go are logged.
void empty_sync_dirs(SyncEngine& engine);

std::expected<void, std::string> leave(SyncCore& core);

} // namespace vorma::app::sync
