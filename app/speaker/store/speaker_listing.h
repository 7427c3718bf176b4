// The front end's views of the speakers: the pickers (`find_speakers`), the
// people list with statistics, reference counts and groups (`list_speakers`)
// and one speaker's page with every meeting they spoke in
// (`speaker_meeting_stats`).
//
//   VORMA_ASSIGN_OR_RETURN(auto people, list_speakers(pool, "dana example"));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/store/speaker_groups.h"
#include "app/speaker/store/speakers.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

// The speaker pickers' filters; both absent means every speaker.
struct SpeakerFilters {
  std::optional<std::string> meeting_id;
  std::optional<std::string> label; // a LIKE fragment, unescaped
};

// On a reader: the speakers, most meetings taken part in first, then by label
// with unnamed speakers last. With `meeting_id` only those with a line in the
// meeting or taking part in it; with `label` only labels holding it (as a LIKE
// pattern, ASCII case-insensitive). A row that does not map is logged
// ("Skipping malformed speaker row: {}") and left out. Failures: "Failed to
// prepare find_speakers: {}", "Failed to query speakers: {}".
Result<std::vector<Speaker>> find_speakers(database::DbPool& pool, const SpeakerFilters& filters);

struct SpeakerListEntry {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> notes;
  std::int64_t meeting_count = 0;
  std::int64_t total_speaking_duration_ms = 0;
  std::optional<double> last_seen;
  bool is_user = false;
  std::int32_t color = 1;
  std::vector<SpeakerGroup> groups;
  std::int64_t voice_ref_count = 0;
  std::int64_t ambiguous_ref_count = 0;
  std::int64_t unreviewed_ref_count = 0;
};

// {"id","label","notes","meetingCount","totalSpeakingDurationMs","lastSeen",
//  "isUser","color","groups","voiceRefCount","ambiguousRefCount","unreviewedRefCount"}.
OrderedJson speaker_list_entry_json(const SpeakerListEntry& entry);

// Every speaker (or those whose label or an address holds every word of the
// search), most meetings first, read on readers. Failures: "Failed to prepare list_speakers:
// {}", "Failed to query speaker list: {}", the group batch's texts.
Result<std::vector<SpeakerListEntry>> list_speakers(database::DbPool& pool,
                                                    const std::optional<std::string>& search);

// On one reader, at most 500 ids per statement. Failures: "Failed to
// prepare list_groups_for_speakers: {}", "Failed to query speaker groups batch: {}".
Result<std::map<std::string, std::vector<SpeakerGroup>, std::less<>>>
list_groups_for_speakers(database::DbPool& pool, std::span<const std::string> speaker_ids);

struct SpeakerMeetingStat {
  std::string meeting_id;
  std::optional<std::string> title;
  double date = 0;
  std::int64_t segment_count = 0;
  std::int64_t speaking_duration_ms = 0;
  std::vector<SpeakerRef> others;
};

struct SpeakerDetail {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> notes;
  std::int64_t meeting_count = 0;
  std::int64_t total_speaking_duration_ms = 0;
  std::optional<double> first_seen;
  std::optional<double> last_seen;
  std::vector<SpeakerMeetingStat> meetings; // newest first
  bool is_user = false;
  std::int32_t color = 1;
  std::vector<SpeakerGroup> groups;
};

// {"id","label","notes","meetingCount","totalSpeakingDurationMs","firstSeen",
//  "lastSeen","meetings":[{"meetingId","title","date","segmentCount",
//  "speakingDurationMs","others"}],"isUser","color","groups"}.
OrderedJson speaker_detail_json(const SpeakerDetail& detail);

// Nothing when no such speaker. Failures: "Failed to fetch speaker detail
// {}: {}", "Failed to prepare speaker meeting stats: {}", "Failed to query
// speaker meeting stats: {}", "Failed to prepare speaker co-participants:
// {}", "Failed to query speaker co-participants: {}", the groups' texts.
Result<std::optional<SpeakerDetail>> speaker_meeting_stats(database::DbPool& pool,
                                                           std::string_view speaker_id);

} // namespace vorma::app::speaker::store
