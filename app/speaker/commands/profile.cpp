/*
 * Answers the people view's commands by reading the arguments, getting the library's pool, running
 * one store call through the blocking helper and turning the result into JSON. A failing step
 * returns its error at once, so nothing after it runs. Reads and the notes update emit nothing;
 * the colour change is the one command here that sends events, after its write.
 */
#include "app/speaker/commands/profile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/speaker/store/rosters.h"
#include "app/speaker/store/speaker_listing.h"
#include "app/speaker/store/speakers.h"
#include "app/text/limits.h"

namespace vorma::app::speaker::commands {

CommandResult db_list_speakers_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto query, call.optional_arg<std::string>("query"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  // The lambda borrows `query` and `pool` from this frame. That works because the call hands back
  // the entries, so the frame outlives the work.
  VORMA_ASSIGN_OR_RETURN(auto entries,
                         run_blocking<std::vector<store::SpeakerListEntry>>(
                             call.app(), [&] { return store::list_speakers(*pool, query); }));
  OrderedJson list = OrderedJson::array();
  for (const store::SpeakerListEntry& entry : entries)
    list.push_back(store::speaker_list_entry_json(entry));
  return list;
}

CommandResult db_get_speaker_detail_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto detail,
                         run_blocking<std::optional<store::SpeakerDetail>>(call.app(), [&] {
                           return store::speaker_meeting_stats(*pool, speaker_id);
                         }));
  // An unknown speaker is an answer of null, not an error.
  if (!detail) return OrderedJson();
  return store::speaker_detail_json(*detail);
}

CommandResult db_fetch_meeting_speaker_roster_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto entries,
                         run_blocking<std::vector<store::MeetingRosterEntry>>(call.app(), [&] {
                           return store::fetch_meeting_speaker_roster(*pool);
                         }));
  OrderedJson list = OrderedJson::array();
  for (const store::MeetingRosterEntry& entry : entries)
    list.push_back(store::meeting_roster_entry_json(entry));
  return list;
}

CommandResult db_update_speaker_notes_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto notes, call.arg<std::string>("notes"));
  // The length check comes before the library is asked for, so overlong notes never reach the
  // database.
  VORMA_TRY(text::check_text(text::kSpeakerNotes, notes));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_TRY(run_blocking(call.app(),
                         [&] { return store::update_speaker_notes(*pool, speaker_id, notes); }));
  return OrderedJson();
}

CommandResult db_set_speaker_color_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::int32_t color, call.arg<std::int32_t>("color"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  // A refused slot or failed write returns here, ahead of both events. An update that matches no
  // speaker is not a failure: the events below still go out.
  VORMA_TRY(
      run_blocking(app, [&] { return store::update_speaker_color(*pool, speaker_id, color); }));

  // The payload carries the new colour itself, so a window can repaint without a query. The result
  // of sending it is ignored because the colour is already stored, and the command should not
  // report a failure for it.
  OrderedJson payload = OrderedJson::object();
  payload["speakerId"] = speaker_id;
  payload["color"] = color;
  (void)database::emit_to_windows(app, "speaker:color_updated", payload);
  database::emit_db_invalidated(app, {database::DbDomain::Speakers});
  return OrderedJson();
}

} // namespace vorma::app::speaker::commands
