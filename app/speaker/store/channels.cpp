#include "app/speaker/store/channels.h"

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/channel_roster.h"

namespace vorma::app::speaker::store {

std::optional<std::string_view> channel_word(std::string_view channel) {
  if (channel == "mic") return "microphone";
  if (channel == "system") return "system";
  return std::nullopt;
}

std::optional<std::string_view> channel_of_source(std::string_view source) {
  if (source == "microphone") return "mic";
  if (source == "system") return "system";
  return std::nullopt;
}

Result<std::string_view> lock_column_for_channel(std::string_view channel) {
  if (channel == "mic") return "micLocked";
  if (channel == "system") return "systemLocked";
  return fail("Invalid channel '{}': expected 'mic' or 'system'", channel);
}

Result<std::vector<std::string>>
load_channel_roster(database::DbPool& pool, std::string_view meeting_id, std::string_view channel) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  return channel_roster_on(writer.connection(), meeting_id, channel);
}

Result<bool> is_channel_locked(database::DbPool& pool, std::string_view meeting_id,
                               std::string_view channel) {
  VORMA_ASSIGN_OR_RETURN(std::string_view column, lock_column_for_channel(channel));
  const auto failed = [&](const Error& e) {
    return fail("Failed to read channel lock ({}, {}): {}", meeting_id, channel, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // The column name comes from the fixed pair above, never from the caller.
  auto locked = database::query_value<bool>(
      writer->connection(), fmt::format("SELECT {} FROM meeting WHERE id = ?1", column),
      meeting_id);
  if (!locked) return failed(locked.error());
  // A meeting that is gone is an error, not an unlocked channel.
  if (!*locked) return failed(Error{"Query returned no rows"});
  return **locked;
}

} // namespace vorma::app::speaker::store

// Placeholders until the channel store is built.
namespace vorma::app::speaker::store {

Result<ChannelRoster> channel_roster(database::Connection&, std::string_view) {
  return fail("not built yet");
}
std::vector<std::string> channel_speakers(const ChannelRoster&, std::string_view) { return {}; }
Result<std::vector<std::string>> channel_roster_on(database::Connection& conn,
                                                   std::string_view meeting_id,
                                                   std::string_view channel) {
  return speaker::channel_roster_on(conn, meeting_id, channel);
}
Result<std::vector<MatchedSpeaker>> matched_speakers_per_channel(database::DbPool&,
                                                                 std::string_view) {
  return fail("not built yet");
}
Result<std::uint64_t> count_speaker_channel_segments(database::DbPool&, std::string_view,
                                                     std::string_view, std::string_view) {
  return fail("not built yet");
}
Result<bool> set_channel_locked(database::DbPool&, std::string_view, std::string_view) {
  return fail("not built yet");
}
bool segment_channel_unlocked(database::DbPool&, std::string_view, std::string_view) {
  return false;
}

} // namespace vorma::app::speaker::store
