// The 'joining' mark: set while this desktop waits for the group's roster on
// the sync server to admit it, cleared here once a join record names it.
//
//   std::vector<std::string> failures;
//   finish_joining(engine, failures);   // a tick step: failures only listed
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

// Whether 'joining' exists ("sync: read join state failed: …").
std::expected<bool, std::string> read_join_state(database::Connection& conn);

// When joining: fetches the group's roster from the server (no database
// lock held meanwhile) and clears 'joining' once an add record's subject is
// this device. Never fails its caller; each failure text is appended to
// `failures` ("sync: no roster", the mailbox's text, "sync: finish joining
// failed: …").
void finish_joining(SyncEngine& engine, std::vector<std::string>& failures);

} // namespace vorma::app::sync
