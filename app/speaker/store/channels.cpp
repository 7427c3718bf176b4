#include "app/speaker/store/channels.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

std::optional<std::string_view> channel_word(std::string_view channel) { return {}; }

std::optional<std::string_view> channel_of_source(std::string_view source) { return {}; }

Result<std::string_view> lock_column_for_channel(std::string_view channel) {
  return fail("not built yet");
}

Result<std::vector<std::string>>
load_channel_roster(database::DbPool& pool, std::string_view meeting_id, std::string_view channel) {
  return fail("not built yet");
}

Result<bool> is_channel_locked(database::DbPool& pool, std::string_view meeting_id,
                               std::string_view channel) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
