// The unclaimed-line question of a meeting's channel: the open questions, and
// the user's "yes", which gives the lines to the proposed speaker, learning a
// voice reference from the longest of them (a manual move) and locking the
// rest to the speaker in one transaction.
//
//   auto plan = plan_unclaimed_confirm(pool, dismissed, meeting_id, "system", speaker_id, ids);
//   if (plan && *plan) ... move (*plan)->anchor_segment_id, lock (*plan)->rest_segment_ids
#pragma once

#include <optional>
#include <span>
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
namespace vorma::app::speaker {
class DismissedUnclaimed;
}

namespace vorma::app::speaker::commands {

// What a "yes" does: a full manual move of the anchor (when a confirmed line
// is long enough to learn a voice from), and locks for the rest, in request order.
struct UnclaimedConfirmPlan {
  std::optional<std::string> anchor_segment_id;
  std::vector<std::string> rest_segment_ids;
  bool operator==(const UnclaimedConfirmPlan&) const = default;
};

// Blocking. Nothing when the question (channel, speaker) is no longer open or
// none of `segment_ids` is still in it. Of the kept ids the anchor is the
// longest stored line of at least 7 s, the later one of equals. Failures:
// those of the question and of the meeting's lines.
Result<std::optional<UnclaimedConfirmPlan>>
plan_unclaimed_confirm(database::DbPool& pool, const DismissedUnclaimed& dismissed,
                       std::string_view meeting_id, std::string_view channel,
                       std::string_view speaker_id, std::span<const std::string> segment_ids);

// `meetingId`: [{"channel","speakerId","segmentIds"}] without dismissed questions.
CommandResult db_unclaimed_lines_command(CommandContext& call);

// `meetingId`, `channel`, `speakerId`, `segmentIds`: null. A stale "yes"
// changes nothing; every outcome ends with `db:invalidated` unclaimedLines.
CommandResult db_confirm_unclaimed_lines_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
