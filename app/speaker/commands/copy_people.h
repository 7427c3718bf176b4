// The people commands of meetings from other devices: the library list's
// suggested people of recent received meetings ("row maybes"), and how close
// each known voice is to a copied meeting's unattributed lines.
//
//   {"db_copy_closeness", 15, Async, &commands::db_copy_closeness_command},
//   VORMA_ASSIGN_OR_RETURN(auto closest, copy_closeness(pool, meeting_id));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"

namespace vorma::app {
class CommandContext;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::commands {

// A speaker's closeness is the mean of its this many closest lines.
inline constexpr std::size_t kClosenessTopLines = 10;

struct CopyCloseness {
  std::string speaker_id;
  float distance = 0;
  bool operator==(const CopyCloseness&) const = default;
};

// Blocking. For a copied meeting, every speaker with a voice reference and
// the mean of its distances (each the nearest of its references) to the
// meeting's unattributed, unambiguous, unredacted lines with an embedding,
// closest first, ties by id. Empty for a meeting not copied or without such
// lines. Failures: the copy record's, the lines' and the references' reads.
Result<std::vector<CopyCloseness>> copy_closeness(database::DbPool& pool,
                                                  std::string_view meeting_id);

// No arguments: [{"meetingId","speakerId","label","color"}].
CommandResult db_list_row_maybes_command(CommandContext& call);
// `meetingId`: [{"speakerId","distance"}].
CommandResult db_copy_closeness_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
