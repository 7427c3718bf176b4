// The two capture channels as the store names them ("mic" is heard as
// "microphone", bit 1, `micLocked`; "system" as "system", bit 2,
// `systemLocked`), a meeting's channel roster (who belongs on which
// channel), the lock flags, and the small per-channel reads of the live code.
//
//   VORMA_ASSIGN_OR_RETURN(auto roster, load_channel_roster(pool, meeting_id, "system"));
//   VORMA_ASSIGN_OR_RETURN(bool locked, is_channel_locked(pool, meeting_id, "mic"));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/store/participants.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::speaker::store {

// "mic" → "microphone", "system" → "system", anything else nothing.
std::optional<std::string_view> channel_word(std::string_view channel);
// "microphone" → "mic", "system" → "system", anything else nothing.
std::optional<std::string_view> channel_of_source(std::string_view source);

// "micLocked" or "systemLocked"; else "Invalid channel '{}': expected 'mic' or 'system'".
Result<std::string_view> lock_column_for_channel(std::string_view channel);

// Speaking seconds of one speaker per channel (negative sums count 0).
struct TalkSeconds {
  double mic = 0;    // lines whose source is "microphone"
  double system = 0; // every other source
  bool operator==(const TalkSeconds&) const = default;
};

// Computed per question, never stored.
struct ChannelRoster {
  std::vector<ParticipantChannel> participants; // query order
  std::optional<std::string> user_speaker_id;
  std::map<std::string, TalkSeconds, std::less<>> talk;
  bool system_only = false; // an imported file without a microphone line
};

// On the caller's connection (or open transaction). Failures: "Failed to
// prepare channel_roster participants: {}", "Failed to query channel_roster
// participants: {}", "Failed to prepare channel_roster durations: {}",
// "Failed to query channel_roster durations: {}", "Failed to fetch user
// speaker id: {}", "Failed to read channel_roster source: {}".
Result<ChannelRoster> channel_roster(database::Connection& conn, std::string_view meeting_id);

// The speakers the roster puts on `channel` ("mic" or "system"; anything
// else matches nobody), in participant order: a stored channel, else more
// talk on one side, else the user on "mic" and everyone else on "system".
std::vector<std::string> channel_speakers(const ChannelRoster& roster, std::string_view channel);

// `channel_speakers` of the roster computed on `conn`.
Result<std::vector<std::string>> channel_roster_on(database::Connection& conn,
                                                   std::string_view meeting_id,
                                                   std::string_view channel);

// `channel_roster_on` holding the writer.
Result<std::vector<std::string>>
load_channel_roster(database::DbPool& pool, std::string_view meeting_id, std::string_view channel);

// Per source and speaker, the meeting's flat-matched lines of 3 s or more.
struct MatchedSpeaker {
  std::string source; // "microphone" or "system"
  std::string speaker_id;
  std::optional<std::string> label;
  std::int32_t color = 0;
  std::uint64_t segments = 0;
  bool operator==(const MatchedSpeaker&) const = default;
};

// On the writer, no set order. Failures: "Failed to prepare
// matched_speakers_per_channel: {}", "Failed to query
// matched_speakers_per_channel: {}"; unreadable rows skipped.
Result<std::vector<MatchedSpeaker>> matched_speakers_per_channel(database::DbPool& pool,
                                                                 std::string_view meeting_id);

// On the writer. Failure: "Failed to count segments for ({}, {}, {}): {}".
Result<std::uint64_t> count_speaker_channel_segments(database::DbPool& pool,
                                                     std::string_view meeting_id,
                                                     std::string_view speaker_id,
                                                     std::string_view source);

// On the writer: "SELECT {column} FROM meeting WHERE id = ?1". Failures: the
// column's text, "Failed to read channel lock ({meeting}, {channel}): {}" (a
// missing meeting too: it is no answer that the channel is unlocked).
Result<bool> is_channel_locked(database::DbPool& pool, std::string_view meeting_id,
                               std::string_view channel);

// On the writer: sets the lock; whether the row changed (false when it was
// locked already or the meeting is missing: nothing fires). Failures: the
// column's text, "Failed to set channel lock ({}, {}): {}".
Result<bool> set_channel_locked(database::DbPool& pool, std::string_view meeting_id,
                                std::string_view channel);

// Whether a speaker suggestion may change the line: false for a missing or
// unreadable line, true for a line of neither source or of an unlocked
// channel (a failed lock read counts as unlocked).
bool segment_channel_unlocked(database::DbPool& pool, std::string_view meeting_id,
                              std::string_view segment_id);

} // namespace vorma::app::speaker::store
