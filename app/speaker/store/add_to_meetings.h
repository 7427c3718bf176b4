// Adding one speaker to several chosen meetings at once (after the cross-
// meeting scan found their voice there): each meeting is tagged and followed
// up as a new participant; a failed follow-up puts a meeting back as it was,
// except the one being recorded, whose in-memory state already holds it.
//
//   {"db_add_speaker_to_meetings", ..., Async, &db_add_speaker_to_meetings_command},
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_result.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app

namespace vorma::app::speaker::store {

struct AddToMeetingsResult {
  std::uint64_t meetings_updated = 0;
  std::uint64_t segments_assigned = 0;
  std::vector<std::string> failed_meeting_ids; // processing order
  bool operator==(const AddToMeetingsResult&) const = default;
};

// Never fails: every failure is per meeting, listed or logged.
AddToMeetingsResult add_speaker_to_meetings(AppHandle& app, std::string_view speaker_id,
                                            std::span<const std::string> meeting_ids);

// `speakerId`, `meetingIds`: {"meetingsUpdated","segmentsAssigned","failedMeetingIds"}.
CommandResult db_add_speaker_to_meetings_command(CommandContext& call);

} // namespace vorma::app::speaker::store
