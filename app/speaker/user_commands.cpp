/*
 * Reads and renames the user's own speaker for the front end. Both commands run their store call
 * through run_blocking and answer with the same speaker object. A rename checks the label first,
 * and only after a successful write does it send the event and refresh the vocabulary and the
 * meeting titles.
 */
#include "app/speaker/user_commands.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/blocking.h"
#include "app/meetings/people_titles.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/text/limits.h"
#include "app/text/unicode.h"
#include "vorma-core/ids.h"

namespace vorma::app::speaker {

// Keys come out in the order they are set here, and the tests compare that text exactly.
OrderedJson serialize_speaker(const store::Speaker& speaker) {
  OrderedJson json = OrderedJson::object();
  json["id"] = speaker.id;
  json["label"] = optional_json(speaker.label);
  json["notes"] = optional_json(speaker.notes);
  json["color"] = speaker.color;
  return json;
}

Result<std::string> validate_speaker_label(std::string_view label) {
  // The limits apply to the trimmed text, so surrounding spaces do not count. The view points into
  // `label`, hence the copy on return.
  const std::string_view trimmed = text::unicode_trim(label);
  VORMA_TRY(text::check_text(text::kSpeakerLabel, trimmed));
  return std::string(trimmed);
}

CommandResult db_get_user_speaker_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto user, run_blocking<std::optional<store::Speaker>>(call.app(), [pool] {
                           return store::fetch_user_speaker(*pool);
                         }));
  // A library without a user speaker is no error: the default value is JSON null.
  if (!user) return OrderedJson();
  return serialize_speaker(*user);
}

CommandResult db_upsert_user_speaker_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto raw, call.arg<std::string>("label"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto label, validate_speaker_label(raw));
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(auto user,
                         run_blocking<store::Speaker>(app, [pool, label, id = new_uuid_v4()] {
                           return store::upsert_user_speaker(*pool, id, label);
                         }));

  // Uses the id the store returned, since a rename keeps the existing row's id and leaves the new
  // one unused.
  OrderedJson payload = OrderedJson::object();
  payload["id"] = user.id;
  payload["label"] = optional_json(user.label);
  (void)database::emit_to_windows(app, "speaker:user-updated", payload);
  refresh_engine_vocabulary_async(app);
  meetings::refresh_people_titles_by_speaker(app, user.id);
  return serialize_speaker(user);
}

} // namespace vorma::app::speaker
