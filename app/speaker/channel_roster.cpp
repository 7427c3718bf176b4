/*
 * Decides which participants of a meeting belong on a capture channel. A first step reads the
 * participants, their speaking time per source, the user's speaker id and whether the meeting is
 * an import without microphone segments; a second step, which touches no database, picks one
 * channel for each participant from that snapshot. Nothing is kept between questions, so an answer
 * reflects the rows as the caller's connection sees them at that moment, including its own
 * uncommitted writes.
 */
#include "app/speaker/channel_roster.h"

#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "app/database/connection.h"
#include "app/meetings/meetings_lifecycle.h"

namespace vorma::app::speaker {
namespace {

struct Participant {
  std::string speaker_id;
  std::optional<std::string> channel;
};

struct Talk {
  double mic = 0;
  double system = 0;
};

// Who belongs on which channel: computed for one question, then dropped.
struct Roster {
  std::vector<Participant> participants;
  std::optional<std::string> user_speaker_id;
  std::map<std::string, Talk, std::less<>> talk;
  bool system_only = false;
};

Result<Roster> channel_roster(database::Connection& conn, std::string_view meeting_id) {
  Roster roster;
  {
    auto stmt = conn.prepare_cached(
        "SELECT speakerId, channel FROM meeting_participant WHERE meetingId = ?1");
    if (!stmt)
      return fail("Failed to prepare channel_roster participants: {}", stmt.error().message);
    if (auto bound = stmt->bind_all(meeting_id); !bound)
      return fail("Failed to query channel_roster participants: {}", bound.error().message);
    for (;;) {
      auto more = stmt->step();
      if (!more)
        return fail("Failed to query channel_roster participants: {}", more.error().message);
      if (!*more) break;
      auto speaker = stmt->get<std::string>(0);
      // Two layers: the outer one says whether the column could be read, the inner one whether it
      // holds a value. A NULL channel therefore keeps the participant, to be placed later by
      // speaking time.
      auto channel = stmt->get<std::optional<std::string>>(1);
      if (!speaker || !channel) continue; // an unreadable row counts for nobody
      roster.participants.push_back({std::move(*speaker), std::move(*channel)});
    }
  }
  {
    auto stmt = conn.prepare_cached(
        "SELECT speakerId, source, SUM(endTime - startTime) FROM segment WHERE meetingId = ?1 "
        "AND speakerId IS NOT NULL GROUP BY speakerId, source");
    if (!stmt) return fail("Failed to prepare channel_roster durations: {}", stmt.error().message);
    if (auto bound = stmt->bind_all(meeting_id); !bound)
      return fail("Failed to query channel_roster durations: {}", bound.error().message);
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail("Failed to query channel_roster durations: {}", more.error().message);
      if (!*more) break;
      auto speaker = stmt->get<std::string>(0);
      auto source = stmt->get<std::string>(1);
      auto sum = stmt->get<std::optional<double>>(2);
      if (!speaker || !source || !sum) continue;
      // A missing, non-finite or negative sum counts as 0 seconds, so damaged times cannot win a
      // channel. For example, 30 s on the microphone against a sum of -5 becomes 30 against 0.
      const double seconds = (*sum && std::isfinite(**sum) && **sum > 0) ? **sum : 0.0;
      // The entry starts at zero for both channels. Sources other than "microphone" all add to
      // system, hence the addition instead of a plain assignment.
      Talk& talk = roster.talk[*speaker];
      (*source == "microphone" ? talk.mic : talk.system) += seconds;
    }
  }
  VORMA_ASSIGN_OR_RETURN(auto user, meetings::fetch_user_speaker_id(conn));
  roster.user_speaker_id = std::move(user);
  {
    // The flag needs both halves: the meeting's source is "imported" and not one of its segments
    // came from the microphone. A single microphone segment brings back the placement per person.
    auto stmt = conn.prepare_cached(
        "SELECT source = ?2 AND NOT EXISTS ( SELECT 1 FROM segment WHERE meetingId = ?1 AND "
        "source = 'microphone' ) FROM meeting WHERE id = ?1");
    if (!stmt) return fail("Failed to read channel_roster source: {}", stmt.error().message);
    if (auto bound = stmt->bind_all(meeting_id, "imported"); !bound)
      return fail("Failed to read channel_roster source: {}", bound.error().message);
    auto row = stmt->step();
    if (!row) return fail("Failed to read channel_roster source: {}", row.error().message);
    // A meeting without a row is no failure here; `system_only` keeps its default of false.
    if (*row) {
      auto flag = stmt->get<bool>(0);
      if (!flag) return fail("Failed to read channel_roster source: {}", flag.error().message);
      roster.system_only = *flag;
    }
  }
  return roster;
}

std::vector<std::string> channel_speakers(const Roster& roster, std::string_view channel) {
  std::vector<std::string> speakers;
  // This comes before the stored channels and outranks them: even a participant stored as "mic" is
  // listed on system, and a question about "mic" gets an empty list.
  if (roster.system_only) {
    // An imported file with only the far side's audio: everybody is on it.
    if (channel == "system")
      for (const Participant& p : roster.participants)
        speakers.push_back(p.speaker_id);
    return speakers;
  }
  for (const Participant& p : roster.participants) {
    std::string_view effective;
    // A stored value other than the two channel names is treated like a missing one.
    if (p.channel && (*p.channel == "mic" || *p.channel == "system")) {
      effective = *p.channel;
    } else {
      // The larger share of speaking time decides: 40 s on the microphone and 25 s on system gives
      // "mic". An exact tie, or no speaking time at all, falls through to the last rule, which
      // puts the user on the microphone and everybody else on system.
      const auto talk = roster.talk.find(p.speaker_id);
      if (talk != roster.talk.end() && talk->second.mic > talk->second.system)
        effective = "mic";
      else if (talk != roster.talk.end() && talk->second.system > talk->second.mic)
        effective = "system";
      else
        effective =
            (roster.user_speaker_id && *roster.user_speaker_id == p.speaker_id) ? "mic" : "system";
    }
    if (effective == channel) speakers.push_back(p.speaker_id);
  }
  return speakers;
}

} // namespace

Result<std::vector<std::string>> channel_roster_on(database::Connection& conn,
                                                   std::string_view meeting_id,
                                                   std::string_view channel) {
  VORMA_ASSIGN_OR_RETURN(auto roster, channel_roster(conn, meeting_id));
  return channel_speakers(roster, channel);
}

} // namespace vorma::app::speaker
