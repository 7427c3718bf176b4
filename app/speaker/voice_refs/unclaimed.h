// Lines that no known voice claims, grouped per channel for the one roster
// member of that channel without voice references, so the user can confirm
// them in one step; dismissed groups stay hidden until the program restarts.
//
//   auto groups = load_unclaimed_lines(pool, *state->dismissed_unclaimed, meeting_id);
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

struct UnclaimedLineGroup {
  std::string channel; // "mic" or "system"
  std::string speaker_id;
  std::vector<std::string> segment_ids; // the meeting's start order
  bool operator==(const UnclaimedLineGroup&) const = default;
};

// {"channel", "speakerId", "segmentIds"}.
OrderedJson unclaimed_line_group_json(const UnclaimedLineGroup& group);

// (meeting id, channel, speaker id) of a dismissed group; memory only.
class DismissedUnclaimed {
public:
  void add(std::string meeting_id, std::string channel, std::string speaker_id);
  bool contains(std::string_view meeting_id, std::string_view channel,
                std::string_view speaker_id) const;

private:
  mutable std::mutex mutex_;
  std::set<std::tuple<std::string, std::string, std::string>, std::less<>> keys_;
};

Result<std::vector<UnclaimedLineGroup>> compute_unclaimed_lines(database::DbPool& pool,
                                                                std::string_view meeting_id);

// `compute_unclaimed_lines` without the dismissed groups.
Result<std::vector<UnclaimedLineGroup>> load_unclaimed_lines(database::DbPool& pool,
                                                             const DismissedUnclaimed& dismissed,
                                                             std::string_view meeting_id);

// Adds the key and emits `db:invalidated` with "unclaimedLines".
void dismiss_unclaimed_lines(DismissedUnclaimed& dismissed, AppHandle& app,
                             std::string_view meeting_id, std::string_view channel,
                             std::string_view speaker_id);

// `db_dismiss_unclaimed_lines` (`meetingId`, `channel`, `speakerId`, texts
// stored unchecked): dismisses the group directly in the call; answers null.
CommandResult dismiss_unclaimed_lines_command(CommandContext& call);

} // namespace vorma::app::speaker
