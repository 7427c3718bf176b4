#include "app/speaker/voice_refs/unclaimed.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

void DismissedUnclaimed::add(std::string, std::string, std::string) {}
bool DismissedUnclaimed::contains(std::string_view, std::string_view, std::string_view) const {
  return false;
}

OrderedJson unclaimed_line_group_json(const UnclaimedLineGroup& group) { return {}; }

Result<std::vector<UnclaimedLineGroup>> compute_unclaimed_lines(database::DbPool& pool,
                                                                std::string_view meeting_id) {
  return fail("not built yet");
}

Result<std::vector<UnclaimedLineGroup>> load_unclaimed_lines(database::DbPool& pool,
                                                             const DismissedUnclaimed& dismissed,
                                                             std::string_view meeting_id) {
  return fail("not built yet");
}

void dismiss_unclaimed_lines(DismissedUnclaimed& dismissed, AppHandle& app,
                             std::string_view meeting_id, std::string_view channel,
                             std::string_view speaker_id) {}

} // namespace vorma::app::speaker
