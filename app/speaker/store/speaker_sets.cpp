#include "app/speaker/store/speaker_sets.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<std::vector<std::string>> fetch_top_n_speaker_ids_by_frequency(database::DbPool& pool,
                                                                      std::size_t limit) {
  return fail("not built yet");
}

std::vector<std::string> fetch_attributed_speaker_ids_for_meeting(database::DbPool& pool,
                                                                  std::string_view meeting_id) {
  return {};
}

} // namespace vorma::app::speaker::store
