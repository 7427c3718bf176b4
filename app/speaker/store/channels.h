// The two capture channels as the store names them, and the reads of a
// meeting's channel roster and channel locks that attribution asks.
//
//   VORMA_ASSIGN_OR_RETURN(auto roster, load_channel_roster(pool, meeting_id, "system"));
//   VORMA_ASSIGN_OR_RETURN(bool locked, is_channel_locked(pool, meeting_id, "mic"));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

// "mic" → "microphone", "system" → "system", anything else nothing.
std::optional<std::string_view> channel_word(std::string_view channel);
// "microphone" → "mic", "system" → "system", anything else nothing.
std::optional<std::string_view> channel_of_source(std::string_view source);

// "micLocked" or "systemLocked"; else "Invalid channel '{}': expected 'mic' or 'system'".
Result<std::string_view> lock_column_for_channel(std::string_view channel);

// `channel_roster_on` (app/speaker/channel_roster.h) holding the writer.
Result<std::vector<std::string>>
load_channel_roster(database::DbPool& pool, std::string_view meeting_id, std::string_view channel);

// On the writer: "SELECT {column} FROM meeting WHERE id = ?1". Failures: the
// column's text, "Failed to read channel lock ({meeting}, {channel}): {}" (a
// missing meeting too: it is no answer that the channel is unlocked).
Result<bool> is_channel_locked(database::DbPool& pool, std::string_view meeting_id,
                               std::string_view channel);

} // namespace vorma::app::speaker::store
