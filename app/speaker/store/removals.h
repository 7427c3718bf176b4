// A speaker the user took out of a meeting: automatic additions leave it out
// until it is attached to the meeting again.
//
//   VORMA_ASSIGN_OR_RETURN(bool lifted, clear_speaker_removal(tx.connection(), meeting, speaker));
#pragma once

#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::speaker::store {

// On the caller's connection or transaction: deletes the removal mark;
// whether one was deleted. Failure: "Failed to clear speaker removal ({}, {}): {}".
Result<bool> clear_speaker_removal(database::Connection& conn, std::string_view meeting_id,
                                   std::string_view speaker_id);

} // namespace vorma::app::speaker::store
