/*
 * Works out who sits on which channel of a meeting, and reads or sets a channel's lock flag.
 * channel_roster gathers participants, talk time, the user's speaker and the imported-only case
 * into a snapshot, and channel_speakers decides from that snapshot without touching the database.
 * Channels are named "mic" and "system", while stored lines carry the source "microphone" or
 * "system", so values must be translated before they are compared. Functions given a pool take the
 * writer themselves, directly or through a call; those given a connection use the one their caller
 * holds.
 */
#include "app/speaker/store/channels.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/speaker/store/speakers.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

// The target text differs from the C++ namespace, so a log filter has to use this string.
constexpr std::string_view kTarget = "vorma_app::database::channel_lock";

// Lines shorter than this are too short for their voice match to be trusted.
constexpr double kMatchedMinSeconds = 3.0;

Status read_participants(database::Connection& conn, std::string_view meeting_id,
                         ChannelRoster& roster) {
  // There is no ORDER BY, so the order of participants, and of the speakers later returned for a
  // channel, is not fixed.
  auto stmt = conn.prepare_cached(
      "SELECT speakerId, channel FROM meeting_participant WHERE meetingId = ?1");
  if (!stmt) return fail("Failed to prepare channel_roster participants: {}", stmt.error().message);
  constexpr std::string_view kQueryFailure = "Failed to query channel_roster participants";
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  const auto participant = [](const database::Statement& row) -> Result<ParticipantChannel> {
    ParticipantChannel entry;
    VORMA_ASSIGN_OR_RETURN(entry.speaker_id, row.get<std::string>(0));
    // NULL is kept as an empty optional. It means the participant is not pinned, and
    // effective_channel then decides from talk time.
    VORMA_ASSIGN_OR_RETURN(entry.channel, row.get<std::optional<std::string>>(1));
    return entry;
  };
  VORMA_ASSIGN_OR_RETURN(roster.participants, database::collect_rows<ParticipantChannel>(
                                                  *stmt, participant, "channel_roster participant",
                                                  kQueryFailure, kTarget));
  return {};
}

struct TalkRow {
  std::string speaker_id;
  std::string source;
  // Optional because SUM gives NULL when none of its inputs has a value.
  std::optional<double> seconds;
};

Status read_talk(database::Connection& conn, std::string_view meeting_id, ChannelRoster& roster) {
  // Gives one row per speaker and source, so a speaker heard on both channels comes back as two
  // rows that are merged below. Lines without a speaker are left out.
  auto stmt = conn.prepare_cached(
      "SELECT speakerId, source, SUM(endTime - startTime) FROM segment WHERE meetingId = ?1 "
      "AND speakerId IS NOT NULL GROUP BY speakerId, source");
  if (!stmt) return fail("Failed to prepare channel_roster durations: {}", stmt.error().message);
  constexpr std::string_view kQueryFailure = "Failed to query channel_roster durations";
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  const auto talk_row = [](const database::Statement& row) -> Result<TalkRow> {
    TalkRow talk;
    VORMA_ASSIGN_OR_RETURN(talk.speaker_id, row.get<std::string>(0));
    VORMA_ASSIGN_OR_RETURN(talk.source, row.get<std::string>(1));
    VORMA_ASSIGN_OR_RETURN(talk.seconds, row.get<std::optional<double>>(2));
    return talk;
  };
  VORMA_ASSIGN_OR_RETURN(auto rows,
                         database::collect_rows<TalkRow>(*stmt, talk_row, "channel_roster duration",
                                                         kQueryFailure, kTarget));
  for (const TalkRow& row : rows) {
    // A negative or undefined sum adds nothing, but still counts as an entry.
    const double seconds =
        (row.seconds && std::isfinite(*row.seconds) && *row.seconds > 0) ? *row.seconds : 0.0;
    // Creates the entry on first sight and finds it again for the other source. For example, 40
    // seconds of microphone and 12 of system end up in one entry as mic 40 and system 12. A source
    // other than "microphone" is added to system.
    TalkSeconds& talk = roster.talk[row.speaker_id];
    (row.source == "microphone" ? talk.mic : talk.system) += seconds;
  }
  return {};
}

// An imported file with no microphone line; false for a meeting that is gone.
Result<bool> read_system_only(database::Connection& conn, std::string_view meeting_id) {
  auto flag = database::query_value<bool>(
      conn,
      "SELECT source = ?2 AND NOT EXISTS ( SELECT 1 FROM segment WHERE meetingId = ?1 AND "
      "source = 'microphone' ) FROM meeting WHERE id = ?1",
      meeting_id, "imported");
  if (!flag) return fail("Failed to read channel_roster source: {}", flag.error().message);
  // No row is an ordinary answer here, unlike in is_channel_locked, so a missing meeting does not
  // make the roster fail.
  return flag->value_or(false);
}

// A valid pin wins, then the channel with more talk time, then the default. Without a pin, 30
// seconds on mic against 45 on system gives "system"; a tie falls through to the default. A pin
// with any other text is treated as no pin. The view may point into the roster's own string, so it
// must not outlive the roster.
std::string_view effective_channel(const ChannelRoster& roster, const ParticipantChannel& p) {
  if (p.channel && (*p.channel == "mic" || *p.channel == "system")) return *p.channel;
  if (const auto talk = roster.talk.find(p.speaker_id); talk != roster.talk.end()) {
    if (talk->second.mic > talk->second.system) return "mic";
    if (talk->second.system > talk->second.mic) return "system";
  }
  // Nothing heard either way: the user sits at the microphone, everyone else on the call.
  return roster.user_speaker_id == p.speaker_id ? "mic" : "system";
}

// The column numbers follow the SELECT list in matched_speakers_per_channel; change both together.
Result<MatchedSpeaker> matched_speaker_from_row(const database::Statement& stmt) {
  MatchedSpeaker row;
  VORMA_ASSIGN_OR_RETURN(row.source, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(row.speaker_id, stmt.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(row.label, stmt.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(row.color, color_from_column(stmt, 3));
  VORMA_ASSIGN_OR_RETURN(auto count, stmt.get<std::int64_t>(4));
  // COUNT(*) is never negative, so the conversion to unsigned keeps the value.
  row.segments = static_cast<std::uint64_t>(count);
  return row;
}

} // namespace

// Translates a channel name to the source stored on lines. The views point to literals, so they
// stay valid after the argument is gone. An unknown name gives nullopt, which the sweep turns into
// its "Invalid channel" failure.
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

// The result is formatted into SQL text, because a column name cannot be a bound parameter. A new
// branch must therefore return a literal column name of the meeting table, never the argument.
Result<std::string_view> lock_column_for_channel(std::string_view channel) {
  if (channel == "mic") return "micLocked";
  if (channel == "system") return "systemLocked";
  return fail("Invalid channel '{}': expected 'mic' or 'system'", channel);
}

// Four reads on one connection, ending at the first failure. No transaction is opened here, so it
// is the caller's hold on the writer that keeps its other users out between the reads.
Result<ChannelRoster> channel_roster(database::Connection& conn, std::string_view meeting_id) {
  ChannelRoster roster;
  VORMA_TRY(read_participants(conn, meeting_id, roster));
  VORMA_TRY(read_talk(conn, meeting_id, roster));
  VORMA_ASSIGN_OR_RETURN(roster.user_speaker_id, meetings::fetch_user_speaker_id(conn));
  VORMA_ASSIGN_OR_RETURN(roster.system_only, read_system_only(conn, meeting_id));
  return roster;
}

std::vector<std::string> channel_speakers(const ChannelRoster& roster, std::string_view channel) {
  std::vector<std::string> speakers;
  // Pins and talk time are ignored in this case. Asking for "mic" gives an empty list, so a
  // HoldWhileStaffed lock on the microphone is dropped for such a meeting.
  if (roster.system_only) {
    // Only the far side's audio was imported: whoever took part was heard there.
    if (channel == "system")
      for (const ParticipantChannel& p : roster.participants)
        speakers.push_back(p.speaker_id);
    return speakers;
  }
  // Only participants are considered: somebody with lines but no participant row is not listed. A
  // participant lands on exactly one channel, and an unknown channel name gives an empty list
  // instead of an error.
  for (const ParticipantChannel& p : roster.participants)
    if (effective_channel(roster, p) == channel) speakers.push_back(p.speaker_id);
  return speakers;
}

// Reads the whole roster for one channel. Code that needs both channels can call channel_roster
// once and channel_speakers twice.
Result<std::vector<std::string>> channel_roster_on(database::Connection& conn,
                                                   std::string_view meeting_id,
                                                   std::string_view channel) {
  VORMA_ASSIGN_OR_RETURN(auto roster, channel_roster(conn, meeting_id));
  return channel_speakers(roster, channel);
}

Result<std::vector<std::string>>
load_channel_roster(database::DbPool& pool, std::string_view meeting_id, std::string_view channel) {
  // The guard lives until the return, so the writer is held for all the roster reads.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  return channel_roster_on(writer.connection(), meeting_id, channel);
}

Result<std::vector<MatchedSpeaker>> matched_speakers_per_channel(database::DbPool& pool,
                                                                 std::string_view meeting_id) {
  const auto prepare_failed = [](const Error& e) {
    return fail("Failed to prepare matched_speakers_per_channel: {}", e.message);
  };
  const auto query_failed = [](const Error& e) {
    return fail("Failed to query matched_speakers_per_channel: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return prepare_failed(writer.error());
  // Counts lines per source and speaker that were matched by voice with no rule or the flat rule,
  // have an embedding and last long enough: 10.0 to 13.0 seconds counts, 10.0 to 12.5 does not.
  // The join drops lines whose speaker has no row. Label and colour are grouped only because they
  // are selected.
  auto stmt = (*writer)->prepare_cached(
      "SELECT seg.source, seg.speakerId, sp.label, sp.color, COUNT(*) AS n "
      "FROM segment seg JOIN speaker sp ON sp.id = seg.speakerId "
      "WHERE seg.meetingId = ?1 AND seg.assignmentKind = 'matched' "
      "AND (seg.matchRule IS NULL OR seg.matchRule = 'flat') AND seg.embedding IS NOT NULL "
      "AND (seg.endTime - seg.startTime) >= ?2 "
      "GROUP BY seg.source, seg.speakerId, sp.label, sp.color");
  if (!stmt) return prepare_failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id, kMatchedMinSeconds); !bound)
    return query_failed(bound.error());
  return database::collect_rows<MatchedSpeaker>(*stmt, matched_speaker_from_row, "matched-speaker",
                                                "Failed to query matched_speakers_per_channel",
                                                kTarget);
}

Result<std::uint64_t> count_speaker_channel_segments(database::DbPool& pool,
                                                     std::string_view meeting_id,
                                                     std::string_view speaker_id,
                                                     std::string_view source) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to count segments for ({}, {}, {}): {}", meeting_id, speaker_id, source,
                e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // The source is compared as stored, so the caller must pass "microphone"; the channel name "mic"
  // would count nothing and report no error.
  auto count = database::query_value<std::int64_t>(
      writer->connection(),
      "SELECT COUNT(*) FROM segment WHERE meetingId = ?1 AND speakerId = ?2 AND source = ?3",
      meeting_id, speaker_id, source);
  if (!count) return failed(count.error());
  return static_cast<std::uint64_t>(count->value_or(0));
}

Result<bool> is_channel_locked(database::DbPool& pool, std::string_view meeting_id,
                               std::string_view channel) {
  // An unknown channel is refused before the writer is taken, with its own message and without the
  // prefix added below.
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
  // The outer layer holds a query failure and the inner one a missing row. Both were handled
  // above, so the second dereference has a value.
  return **locked;
}

// Only sets the flag and never clears it. The result tells whether this call changed it: going
// from 0 to 1 gives true, and a second call matches no row and gives false. A missing meeting also
// gives false, not an error.
Result<bool> set_channel_locked(database::DbPool& pool, std::string_view meeting_id,
                                std::string_view channel) {
  VORMA_ASSIGN_OR_RETURN(std::string_view column, lock_column_for_channel(channel));
  const auto failed = [&](const Error& e) {
    return fail("Failed to set channel lock ({}, {}): {}", meeting_id, channel, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // Only a real change may fire the received-meeting trigger.
  auto changed = database::run_statement(
      writer->connection(),
      fmt::format("UPDATE meeting SET {0} = ?1 WHERE id = ?2 AND {0} != ?1", column), 1,
      meeting_id);
  if (!changed) return failed(changed.error());
  return *changed > 0;
}

// The failures fall different ways: a line that is missing or cannot be read gives false, while a
// lock flag that cannot be read is logged and gives true. The caller cannot tell either case from
// a real answer.
bool segment_channel_unlocked(database::DbPool& pool, std::string_view meeting_id,
                              std::string_view segment_id) {
  auto segment = transcript::fetch_segment(pool, segment_id);
  if (!segment || !*segment) return false;
  const std::optional<std::string_view> channel = channel_of_source((*segment)->source);
  // A source that belongs to neither channel has no lock flag, so nothing can hold the line.
  if (!channel) return true;
  auto locked = is_channel_locked(pool, meeting_id, *channel);
  if (!locked) {
    log::warn(kTarget, "segment_channel_unlocked: {}", locked.error().message);
    return true;
  }
  return !*locked;
}

} // namespace vorma::app::speaker::store
