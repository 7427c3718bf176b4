#include "app/content/note_commands.h"

#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/content/notes.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"

namespace vorma::app::content {
CommandResult db_insert_note_command(CommandContext& call) {
  auto object = call.arg<Json>("note");
  if (!object) return std::unexpected(object.error());
  auto note = note_from_json(*object);
  if (!note)
    return fail("invalid args `note` for command `{}`: {}", call.command(), note.error().message);
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto done =
      run_blocking(call.app(), [pool = *pool, note = *note] { return insert_note(*pool, note); });
  if (!done) return std::unexpected(done.error());
  return OrderedJson(nullptr);
}

CommandResult db_update_note_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto text = call.arg<std::string>("text");
  if (!text) return std::unexpected(text.error());
  auto start_time = call.optional_arg<double>("startTime");
  if (!start_time) return std::unexpected(start_time.error());
  auto segment_id = call.optional_arg<std::string>("segmentId");
  if (!segment_id) return std::unexpected(segment_id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto done = run_blocking(
      call.app(), [pool = *pool, id = *id, text = *text, start = *start_time,
                   segment = *segment_id] { return update_note(*pool, id, text, start, segment); });
  if (!done) return std::unexpected(done.error());
  return OrderedJson(nullptr);
}

CommandResult db_delete_note_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto done = run_blocking(call.app(), [pool = *pool, id = *id] { return delete_note(*pool, id); });
  if (!done) return std::unexpected(done.error());
  return OrderedJson(nullptr);
}

} // namespace vorma::app::content
