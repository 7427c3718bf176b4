/*
 * Answers two read-only commands about one meeting. Each takes its arguments and the library on
 * the calling side, hands copies or moved values to a blocking job on the database pool, and turns
 * the result into JSON. A failed step returns its error at once, and an empty result from the job
 * becomes JSON null.
 */
#include "app/transcript/chrome_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/transcript/meeting_chrome.h"
#include "app/transcript/transcript_render.h"

namespace vorma::app::transcript {

CommandResult db_get_meeting_chrome_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());

  // Taken now, before the job: the page asked about the world as it was when
  // it called, and the job must not touch the recording state.
  ChromeInputs inputs;
  inputs.meeting_id = std::move(meeting_id);
  inputs.media_dir = state->media_dir;
  // Without a session the pending id keeps its default, and the rest of the page is still read.
  if (state->session) inputs.pending_meeting_id = state->session->pending().pending_meeting_id();
  inputs.call_apps = recording::known_apps_snapshot(call.app());
  inputs.sync = call.app().managed<SyncOrigins>();

  // The job captures this shared pointer by value, so the pool stays alive for as long as the job
  // needs it.
  std::shared_ptr<database::DbPool> pool = library;
  VORMA_ASSIGN_OR_RETURN(auto chrome, run_blocking<std::optional<MeetingChrome>>(
                                          call.app(), [pool, inputs = std::move(inputs)] {
                                            return load_meeting_chrome(*pool, inputs);
                                          }));
  if (!chrome) return OrderedJson(nullptr);
  return write_meeting_chrome_json(*chrome);
}

CommandResult db_get_formatted_transcript_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto raw, call.optional_arg<Json>("options"));
  std::optional<TranscriptOptions> options;
  if (raw) {
    // The options are decoded before the library is asked for, so a wrong shape is reported as an
    // argument error and no job starts.
    auto decoded = transcript_options_from_json(*raw);
    if (!decoded)
      return fail("invalid args `options` for command `{}`: {}", call.command(),
                  decoded.error().message);
    options = std::move(*decoded);
  }
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());

  std::shared_ptr<database::DbPool> pool = library;
  VORMA_ASSIGN_OR_RETURN(auto rendered, run_blocking<std::optional<FormattedTranscript>>(
                                            call.app(), [pool, id = std::move(meeting_id),
                                                         options = std::move(options)] {
                                              return format_meeting_transcript(*pool, id, options);
                                            }));
  // Null means that the meeting was not found. A meeting with nothing to show has a result whose
  // text is empty, and the caller can tell the two apart.
  if (!rendered) return OrderedJson(nullptr);
  return OrderedJson(rendered->text);
}

} // namespace vorma::app::transcript
