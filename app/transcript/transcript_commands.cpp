#include "app/transcript/transcript_commands.h"

#include <memory>
#include <utility>

#include <fmt/core.h>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/user_commands.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::transcript {
namespace {

constexpr std::string_view kLogTarget = "vorma_app::database::speakers";

} // namespace

Result<SpeakerFilters> speaker_filters_from_json(const Json& json) {
  if (json.is_null()) return SpeakerFilters{};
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

Result<std::vector<speaker::store::Speaker>> find_speakers(database::DbPool& pool,
                                                           const SpeakerFilters& filters) {
  std::string sql =
      "SELECT s.id, s.label, s.notes, s.color FROM speaker s LEFT JOIN "
      "(SELECT speakerId, COUNT(*) AS meetings FROM meeting_participant GROUP BY speakerId) mp "
      "ON mp.speakerId = s.id";
  std::vector<database::SqlValue> params;
  std::vector<std::string> conditions;
  if (filters.meeting_id) {
    params.emplace_back(*filters.meeting_id);
    const std::size_t n = params.size();
    conditions.push_back(fmt::format(
        "(s.id IN (SELECT DISTINCT speakerId FROM segment WHERE meetingId = ?{0} AND speakerId "
        "IS NOT NULL) OR s.id IN (SELECT speakerId FROM meeting_participant WHERE meetingId = "
        "?{0}))",
        n));
  }
  if (filters.label) {
    params.emplace_back("%" + *filters.label + "%");
    conditions.push_back(fmt::format("s.label LIKE ?{}", params.size()));
  }
  for (std::size_t i = 0; i < conditions.size(); ++i)
    sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  sql += " ORDER BY COALESCE(mp.meetings, 0) DESC, s.label ASC NULLS LAST";

  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query speakers: {}", reader.error().message);
  auto stmt = (*reader)->prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare find_speakers: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(params); !bound)
    return fail("Failed to query speakers: {}", bound.error().message);
  return database::collect_rows<speaker::store::Speaker>(
      *stmt, speaker::store::speaker_from_row, "speaker", "Failed to query speakers", kLogTarget);
}

CommandResult db_fetch_segments_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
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
    if (!decoded)
      return fail("invalid args `filters` for command `{}`: {}", call.command(),
                  decoded.error().message);
    filters = std::move(*decoded);
  }
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  VORMA_ASSIGN_OR_RETURN(
      auto speakers, run_blocking<std::vector<speaker::store::Speaker>>(
                         call.app(), [pool, filters] { return find_speakers(*pool, filters); }));
  OrderedJson list = OrderedJson::array();
  for (const auto& speaker : speakers)
    list.push_back(speaker::serialize_speaker(speaker));
  return list;
}

} // namespace vorma::app::transcript
