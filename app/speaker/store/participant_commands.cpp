#include "app/speaker/store/participant_commands.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<AssignmentBatch> rematch_for_added_participant(database::DbPool& pool,
                                                      SpeakerMatcher& live_matcher,
                                                      std::string_view meeting_id,
                                                      std::string_view speaker_id, bool inserted,
                                                      bool is_live) {
  return fail("not built yet");
}

Result<std::size_t> add_participant_and_apply(AppHandle& app, std::string_view meeting_id,
                                              std::string_view speaker_id, bool inserted,
                                              bool is_live) {
  return fail("not built yet");
}

Result<std::size_t> add_meeting_participant(AppHandle& app, std::string_view meeting_id,
                                            std::string_view speaker_id) {
  return fail("not built yet");
}

CommandResult db_list_meeting_participants_command(CommandContext& call) { return {}; }

CommandResult db_list_meeting_participant_channels_command(CommandContext& call) { return {}; }

CommandResult db_set_meeting_participant_channel_command(CommandContext& call) { return {}; }

CommandResult db_set_meeting_channel_locked_command(CommandContext& call) { return {}; }

} // namespace vorma::app::speaker::store
