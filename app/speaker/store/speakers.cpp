#include "app/speaker/store/speakers.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<Speaker> speaker_from_row(const database::Statement& stmt) { return fail("not built yet"); }

std::optional<std::string> speaker_label(database::DbPool& pool, std::string_view speaker_id) {
  return {};
}

std::int32_t speaker_color(database::DbPool& pool, std::string_view speaker_id) { return {}; }

Result<std::optional<Speaker>> fetch_user_speaker(database::DbPool& pool) {
  return fail("not built yet");
}

Result<Speaker> upsert_user_speaker(database::DbPool& pool, std::string_view new_id,
                                    std::string_view label) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
