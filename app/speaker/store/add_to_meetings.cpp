#include "app/speaker/store/add_to_meetings.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

AddToMeetingsResult add_speaker_to_meetings(AppHandle& app, std::string_view speaker_id,
                                            std::span<const std::string> meeting_ids) {
  return {};
}

CommandResult db_add_speaker_to_meetings_command(CommandContext& call) { return {}; }

} // namespace vorma::app::speaker::store
