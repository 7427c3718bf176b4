/*
 * Adapts the meeting, speaker, tag and calendar code to the reader interface of the boot payload.
 * The database reads share one pool and hand a failed query straight back to the caller. Rows that
 * come back as typed values are turned into JSON here, in the order the store returned them, while
 * the library rows pass through as they are. The connection count needs no database pool and reads
 * the registry instead.
 */
#include "app/boot/payload_sources.h"

#include <utility>

#include "app/calendar/connection_lifecycle.h"
#include "app/content/tags.h"
#include "app/database/pool.h"
#include "app/meetings/library_commands.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_reads.h"
#include "app/speaker/store/rosters.h"
#include "vorma-core/clock.h"

namespace vorma::app::boot {

LibraryPayloadSources::LibraryPayloadSources(std::shared_ptr<database::DbPool> pool,
                                             std::shared_ptr<calendar::ProviderRegistry> calendars)
    : pool_(std::move(pool)), calendars_(std::move(calendars)) {}

Result<std::vector<LibraryMeeting>> LibraryPayloadSources::fetch_library_meetings() {
  return meetings::fetch_library_meetings(*pool_);
}

Result<std::vector<OrderedJson>>
LibraryPayloadSources::upcoming_window_range(const settings::CalendarSettings& calendar) {
  // The window is placed around the time of this call, so two calls on the same data can list
  // different meetings.
  VORMA_ASSIGN_OR_RETURN(auto meetings,
                         meetings::upcoming_window_range(*pool_, calendar, now_seconds()));
  std::vector<OrderedJson> out;
  out.reserve(meetings.size());
  for (const auto& meeting : meetings)
    out.emplace_back(meeting);
  return out;
}

Result<std::vector<OrderedJson>>
LibraryPayloadSources::fetch_by_content_kind(std::string_view kind) {
  VORMA_ASSIGN_OR_RETURN(auto meetings, meetings::fetch_by_content_kind(*pool_, kind));
  std::vector<OrderedJson> out;
  out.reserve(meetings.size());
  for (const auto& meeting : meetings)
    out.emplace_back(meeting);
  return out;
}

Result<std::vector<OrderedJson>> LibraryPayloadSources::fetch_meeting_speaker_roster() {
  VORMA_ASSIGN_OR_RETURN(auto entries, speaker::store::fetch_meeting_speaker_roster(*pool_));
  std::vector<OrderedJson> out;
  out.reserve(entries.size());
  for (const auto& entry : entries)
    out.push_back(speaker::store::meeting_roster_entry_json(entry));
  return out;
}

Result<TagsByMeeting>
LibraryPayloadSources::list_tags_for_meetings(const std::vector<std::string>& ids) {
  VORMA_ASSIGN_OR_RETURN(auto tags, content::list_tags_for_meetings(*pool_, ids));
  TagsByMeeting out;
  for (const auto& [meeting_id, list] : tags) {
    // Indexing creates the entry before any tag is added, so a meeting the store returns with an
    // empty list keeps its key here.
    auto& row = out[meeting_id];
    for (const auto& tag : list)
      row.emplace_back(tag);
  }
  return out;
}

std::uint64_t LibraryPayloadSources::calendar_connection_count() {
  // The registry is null when the constructor's default is used, and the next line dereferences
  // it.
  if (!calendars_) return 0;
  return calendar::list_connections_payload(*calendars_).size();
}

} // namespace vorma::app::boot
