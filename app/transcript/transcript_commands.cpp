/*
 * Answers the transcript page's two read commands. Each one decodes its arguments, takes the
 * library's pool from the call, runs the query through run_blocking and turns the rows into JSON.
 * The first failure ends the command and becomes its answer, so bad arguments are reported before
 * the database is touched.
 */
#include "app/transcript/transcript_commands.h"

#include <memory>
#include <utility>

#include "app/commands/command_context.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/user_commands.h"
#include "app/transcript/segments.h"

namespace vorma::app::transcript {
using speaker::store::SpeakerFilters;

Result<SpeakerFilters> speaker_filters_from_json(const Json& json) {
  if (json.is_null()) return SpeakerFilters{};
  // In an array the position decides: 0 is meetingId, 1 is label. Checking the length here is what
  // makes the indexing in `read` valid.
  if (json.is_array() && json.size() != 2)
    return fail("invalid length {}, expected struct SpeakerFilters with 2 elements", json.size());
  if (!json.is_array() && !json.is_object())
    return fail("invalid type: {}, expected struct SpeakerFilters", json.type_name());
  SpeakerFilters filters;
  auto read = [&](std::size_t index, const char* key, std::optional<std::string>& out) -> Status {
    const Json* value = nullptr;
    if (json.is_array()) {
      value = &json[index];
    } else if (auto it = json.find(key); it != json.end()) {
      value = &*it;
    }
    // A missing key and an explicit null both leave the filter unset. An empty string is kept as a
    // filter of its own.
    if (value == nullptr || value->is_null()) return {};
    if (!value->is_string())
      return fail("invalid type: {} for `{}`, expected a string", value->type_name(), key);
    out = value->get<std::string>();
    return {};
  };
  VORMA_TRY(read(0, "meetingId", filters.meeting_id));
  VORMA_TRY(read(1, "label", filters.label));
  return filters;
}

CommandResult db_fetch_segments_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  // The lambda copies this shared pointer, so the pool stays alive for as long as the blocking
  // work holds it.
  std::shared_ptr<database::DbPool> pool = library;
  VORMA_ASSIGN_OR_RETURN(
      auto segments, run_blocking<std::vector<Segment>>(call.app(), [pool, id = meeting_id] {
        return fetch_meeting_segments(*pool, id, kSegmentColumnsNoEmbedding, false);
      }));
  return write_segment_list_json(segments);
}

CommandResult db_find_speakers_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto raw, call.optional_arg<Json>("filters"));
  SpeakerFilters filters;
  if (raw) {
    auto decoded = speaker_filters_from_json(*raw);
    // Puts the argument and command in front of the decoder's text: {"label": 5} ends in "invalid
    // type: number for `label`, expected a string".
    if (!decoded)
      return fail("invalid args `filters` for command `{}`: {}", call.command(),
                  decoded.error().message);
    filters = std::move(*decoded);
  }
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  VORMA_ASSIGN_OR_RETURN(auto speakers, run_blocking<std::vector<speaker::store::Speaker>>(
                                            call.app(), [pool, filters] {
                                              return speaker::store::find_speakers(*pool, filters);
                                            }));
  OrderedJson list = OrderedJson::array();
  for (const auto& speaker : speakers)
    list.push_back(speaker::serialize_speaker(speaker));
  return list;
}

} // namespace vorma::app::transcript
