// The gathering step of the sync tick: turns the change marks of
// `sync_dirty` into change-set messages for the group's other desktops.
// Entities (a meeting with all its rows, a dictation, a tag) are diffed one
// by one inside a savepoint and packed into messages within the message
// limits; a mark goes only when its entity went into a queued message and
// it was not renewed meanwhile. Each batch is one transaction on the writer.
//
//   auto clock = engine.lock();
//   auto done = gather_changes(engine, engine.clock, now_ms);
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

// Runs under the engine lock; `clock` is the engine's, advanced by what is
// stamped and stored with every queued message.
std::expected<void, std::string> gather_changes(SyncEngine& engine, vorma::sync::Hlc& clock,
                                                std::uint64_t now_ms);

// Deletes 'full:' + id and tells whether it was there ("sync: read meetings
// to send in full failed: …").
std::expected<bool, std::string> take_full_flag(database::Connection& conn, std::string_view id);

// Meeting (dictation) id -> origin device for the `meeting` (`dictation`)
// rows among `rows` whose item has an origin.
std::expected<std::map<std::string, std::string>, std::string>
read_meeting_origins(database::Connection& conn, const std::vector<vorma::sync::RowChange>& rows);
std::expected<std::map<std::string, std::string>, std::string>
read_dictation_origins(database::Connection& conn, const std::vector<vorma::sync::RowChange>& rows);

} // namespace vorma::app::sync
