#include "app/speaker/store/speaker_listing.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<std::vector<Speaker>> find_speakers(database::DbPool& pool, const SpeakerFilters& filters) {
  return fail("not built yet");
}

OrderedJson speaker_list_entry_json(const SpeakerListEntry& entry) { return {}; }

Result<std::vector<SpeakerListEntry>> list_speakers(database::DbPool& pool,
                                                    const std::optional<std::string>& search) {
  return fail("not built yet");
}

Result<std::map<std::string, std::vector<SpeakerGroup>, std::less<>>>
list_groups_for_speakers(database::DbPool& pool, std::span<const std::string> speaker_ids) {
  return fail("not built yet");
}

OrderedJson speaker_detail_json(const SpeakerDetail& detail) { return {}; }

Result<std::optional<SpeakerDetail>> speaker_meeting_stats(database::DbPool& pool,
                                                           std::string_view speaker_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
