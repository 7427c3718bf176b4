#include "app/mcp_server/tools/search_format.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/mcp_server/tools/meeting_json.h"

namespace vorma::app::mcp_server {
namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The distinct values in order of first appearance.
std::vector<std::string> distinct(std::vector<std::string> values) {
  std::vector<std::string> kept;
  for (auto& value : values)
    if (std::find(kept.begin(), kept.end(), value) == kept.end()) kept.push_back(std::move(value));
  return kept;
}

} // namespace

Json meeting_list_json(std::span<const meetings::Meeting> meetings,
                       const content::MeetingTags& tags, const meetings::PeopleSummaries& people) {
  Json list = Json::array();
  for (const auto& meeting : meetings) {
    Json entry = meeting_entry_json(meeting, tags_for_meeting(tags, meeting.id));
    Json names = Json::array();
    std::size_t count = 0;
    if (auto found = people.find(meeting.id); found != people.end()) {
      count = found->second.size();
      for (const auto& label : found->second)
        if (label && names.size() < kListedSpeakers) names.push_back(*label);
    }
    entry["speakerCount"] = count;
    entry["speakers"] = std::move(names);
    list.push_back(std::move(entry));
  }
  return list;
}

std::string hit_speaker_name(const transcript::SegmentSearchHit& hit) {
  if (hit.speaker_label) return *hit.speaker_label;
  return hit.segment.source == "microphone" ? "Microphone" : "Speaker";
}

std::optional<Json> search_run_json(std::span<const transcript::SegmentSearchHit> run) {
  if (run.empty()) return std::nullopt;
  std::vector<std::string> hit_names;
  std::vector<std::string> hit_sources;
  for (const auto& hit : run) {
    hit_names.push_back(hit_speaker_name(hit));
    hit_sources.push_back(hit.segment.source);
  }
  const std::vector<std::string> names = distinct(hit_names);
  const std::vector<std::string> sources = distinct(std::move(hit_sources));

  // One speaker reads as one passage; several as a dialogue, line by line.
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < run.size(); ++i)
    parts.push_back(names.size() < 2 ? run[i].segment.text
                                     : fmt::format("{}: {}", hit_names[i], run[i].segment.text));

  const auto& first = run.front();
  Json object{{"contextAfter", optional_text(run.back().next_text)},
              {"contextBefore", optional_text(first.prev_text)},
              {"meetingDate", iso_from_unix_secs(first.meeting_started_at)},
              {"meetingId", first.segment.meeting_id},
              {"meetingTitle", optional_text(first.meeting_title)},
              {"source", sources.size() == 1 ? Json(sources.front()) : Json(nullptr)},
              {"speaker", fmt::format("{}", fmt::join(names, ", "))},
              {"text", fmt::format("{}", fmt::join(parts, names.size() < 2 ? " " : "\n"))},
              {"timestamp", recording_offset_text(first.segment.start_time)}};
  if (run.size() > 1) object["matchedUtterances"] = run.size();
  return object;
}

Json search_runs_json(std::span<const std::vector<transcript::SegmentSearchHit>> runs) {
  Json list = Json::array();
  for (const auto& run : runs)
    if (auto object = search_run_json(run)) list.push_back(std::move(*object));
  return list;
}

} // namespace vorma::app::mcp_server
