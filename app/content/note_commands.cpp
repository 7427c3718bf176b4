/*
 * Turns front-end arguments into calls on the note store. Each command reads its arguments, then
 * asks for the library, then runs the store function through run_blocking, so a malformed argument
 * or overlong text fails before the library is asked for. A store error becomes the command's own
 * error.
 */
#include "app/content/note_commands.h"

#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/content/notes.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/text/limits.h"

namespace vorma::app::content {
CommandResult db_insert_note_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto object, call.arg<Json>("note"));
  auto note = note_from_json(object);
  if (!note)
    return fail("invalid args `note` for command `{}`: {}", call.command(), note.error().message);
  VORMA_TRY(app::text::check_text(app::text::kNoteText, note->text));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  // The lambda holds its own copies of the pool handle and the note, so it refers to nothing in
  // this frame.
  VORMA_TRY(run_blocking(call.app(), [pool, note = *note] { return insert_note(*pool, note); }));
  return OrderedJson(nullptr);
}

CommandResult db_update_note_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto text, call.arg<std::string>("text"));
  VORMA_TRY(app::text::check_text(app::text::kNoteText, text));
  // Left out or null, startTime and segmentId both reach the store as nullopt and clear the stored
  // value; an edit that should keep them must send them again.
  VORMA_ASSIGN_OR_RETURN(auto start_time, call.optional_arg<double>("startTime"));
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.optional_arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_blocking(call.app(), [pool, id, text, start = start_time, segment = segment_id] {
    return update_note(*pool, id, text, start, segment);
  }));
  return OrderedJson(nullptr);
}

CommandResult db_delete_note_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_blocking(call.app(), [pool, id] { return delete_note(*pool, id); }));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::content
