// The boot payload's reads over the library database: the library list and
// the imports and the upcoming window come from the meeting reads, the tags
// from the tag store, every meeting's speakers from the speaker store, the
// number of calendar connections from the calendar registry's account list.
//
//   read_boot_payload(runtime, slot,
//                     std::make_shared<LibraryPayloadSources>(state->db, state->calendars),
//                     settings->calendar);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/boot/payload.h"

namespace vorma::app {
namespace database {
class DbPool;
}
namespace calendar {
class ProviderRegistry;
}
} // namespace vorma::app

namespace vorma::app::boot {

class LibraryPayloadSources final : public BootPayloadSources {
public:
  // Without a registry no calendar account is counted.
  explicit LibraryPayloadSources(std::shared_ptr<database::DbPool> pool,
                                 std::shared_ptr<calendar::ProviderRegistry> calendars = nullptr);

  // `fetch_library_meetings` of the meeting reads, each row written as a meeting.
  Result<std::vector<LibraryMeeting>> fetch_library_meetings() override;
  // The scheduled meetings of the calendar window, filtered for its visibility.
  Result<std::vector<OrderedJson>>
  upcoming_window_range(const settings::CalendarSettings& calendar) override;
  // `fetch_by_content_kind` of the meeting reads.
  Result<std::vector<OrderedJson>> fetch_by_content_kind(std::string_view kind) override;
  // Every meeting's speakers, by meeting id, as {meetingId, speakerId,
  // speakerLabel, speakerColor}.
  Result<std::vector<OrderedJson>> fetch_meeting_speaker_roster() override;
  // The tags of each listed meeting, from the tag store.
  Result<TagsByMeeting> list_tags_for_meetings(const std::vector<std::string>& ids) override;
  // The length of the account list (`list_connections_payload`).
  std::uint64_t calendar_connection_count() override;

private:
  std::shared_ptr<database::DbPool> pool_;
  std::shared_ptr<calendar::ProviderRegistry> calendars_;
};

} // namespace vorma::app::boot
