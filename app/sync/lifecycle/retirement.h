// Groups this computer still has to retire on the sync server ('retire:' +
// group id): left behind by starting again, or by leaving as the last member
// while the server could not be reached. Each tick and each leave tries them
// again until the server settles them.
//
//   VORMA_TRY(note_group_to_retire(engine, old_group));   // and tries at once
//   auto all = retire_pending_groups(engine);              // false: some stayed
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "vorma-sync-core/bytes.h"

namespace vorma::app::sync {

struct SyncEngine;

// Settled (the group is gone or this device can no longer act in it), or the
// server's error text.
std::expected<void, std::string> retire_group_on_server(SyncEngine& engine,
                                                        const vorma::sync::GroupId& group);

// Whether every pending retire was settled; a database error otherwise
// ("sync: read groups to retire failed: …", "sync: forget retired group failed: …").
// A key whose id does not read is dropped without asking the server.
std::expected<bool, std::string> retire_pending_groups(SyncEngine& engine);

// Notes `group` (none: nothing to note) and runs the pending retires; only
// database errors fail it ("sync: note group to retire failed: …").
std::expected<void, std::string> note_group_to_retire(SyncEngine& engine,
                                                      const std::optional<vorma::sync::GroupId>& group);

} // namespace vorma::app::sync
