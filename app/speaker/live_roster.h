// The live roster of the meeting being recorded: who is known to take part
// ("asserted"), who the voice bank thinks may be speaking ("maybe") and which
// participant is inferred to be speaking ("inferred"), with the evidence for
// each suggestion and the user's dismissals. One mutex, held for lookups and
// updates only, never across a database read or an emission.
//
//   auto roster = state->live_roster->lock();
//   if (roster->meeting_id == meeting_id) ...
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::speaker {

enum class RosterKind : std::uint8_t { Asserted, Maybe, Inferred };

// What a "maybe" or "inferred" entry has gathered.
struct RosterEvidence {
  std::string channel; // "microphone" or "system"
  std::int64_t last_heard_ms = 0;
  std::vector<std::string> line_ids;
  std::uint32_t count = 0; // saturating
  std::optional<std::string> last_text;
  bool operator==(const RosterEvidence&) const = default;
};

struct RosterEntry {
  std::string speaker_id;
  std::optional<std::string> label;
  std::int32_t color = 0;
  RosterKind kind = RosterKind::Asserted;
  std::optional<RosterEvidence> evidence;
  // "maybe" only: the best distance seen and the margin that went with it.
  std::optional<float> best_distance;
  bool has_runner_up = false;
  std::optional<float> margin;
  bool operator==(const RosterEntry&) const = default;
};

struct LiveRosterData {
  std::optional<std::string> meeting_id;
  std::map<std::string, RosterEntry, std::less<>> entries;  // by speaker id
  std::map<std::string, std::int64_t, std::less<>> dismissed; // speaker id → until (Unix ms)
};

class LiveRoster {
public:
  class Guard {
  public:
    LiveRosterData& operator*() const { return *data_; }
    LiveRosterData* operator->() const { return data_; }

  private:
    friend class LiveRoster;
    Guard(std::mutex& mutex, LiveRosterData& data) : lock_(mutex), data_(&data) {}
    std::unique_lock<std::mutex> lock_;
    LiveRosterData* data_;
  };

  Guard lock() { return Guard(mutex_, data_); }

private:
  std::mutex mutex_;
  LiveRosterData data_;
};

enum class RosterUpdate { NotActive, AlreadyAsserted, Fresh, ClearedMaybe };

// The outcome's log text: "not-active", "already-asserted", "fresh", "cleared-maybe".
std::string_view roster_update_name(RosterUpdate update);

// Gives the roster to `meeting_id` (none: to no meeting) with no entries and
// no dismissals. The recording control calls it when a recording goes live.
void reset_live_roster(LiveRoster& roster, std::optional<std::string> meeting_id);

// Records the speaker as a participant ("asserted") of the live roster; a
// "maybe" entry is replaced ("cleared-maybe"), an "asserted" or "inferred"
// one is kept as it is ("already-asserted").
RosterUpdate roster_update_maybe(LiveRoster& roster, std::string_view meeting_id,
                                 std::string_view speaker_id, std::optional<std::string> label,
                                 std::int32_t color);

// Takes the speaker off the meeting roster's candidate entries (a "maybe"
// entry leaves the roster, an "inferred" one becomes "asserted" again) and,
// when it had one, emits `speaker:candidate_dismissed` {meetingId, speakerId,
// speakerLabel, speakerColor} with the speaker's current label and colour.
void dismiss_roster_candidate(AppHandle& app, std::string_view meeting_id,
                              std::string_view speaker_id);

// The entry as `speaker:candidate_suggested` carries it (without `meetingId`).
OrderedJson roster_entry_json(const RosterEntry& entry);

// The kind as the front end names it: "asserted", "maybe", "inferred".
std::string_view roster_kind_name(RosterKind kind);

// A line's text as evidence: trimmed of white space; more than 160
// characters become the first 160 and "…"; a blank text gives none.
std::optional<std::string> roster_evidence_text(std::string_view text);

// Under the roster lock: the roster belongs to `meeting_id` and the speaker
// is under no dismissal that lasts past `now_ms` (an expired one is removed).
bool roster_allows_suggestion(LiveRosterData& roster, std::string_view meeting_id,
                              std::string_view speaker_id, std::int64_t now_ms);

// A known voice from the voice bank heard on one line.
struct KnownVoice {
  std::string_view meeting_id;
  std::string_view speaker_id;
  std::optional<std::string> label;
  std::int32_t color = 0;
  float distance = 0;
  bool has_runner_up = false;
  std::optional<float> margin;
  std::string_view channel; // "microphone" or "system"
  std::string_view line_id;
  std::string_view text;
};

struct RosterSuggestion {
  enum class Kind { New, Refreshed };
  Kind kind = Kind::New;
  RosterEntry entry; // a copy, taken under the lock
};

// Creates or refreshes the speaker's "maybe" entry; nothing when the roster
// does not allow a suggestion or the speaker is already a participant.
std::optional<RosterSuggestion> suggest_known_speaker(LiveRoster& roster, const KnownVoice& voice);

// Gives a participant's entry (any kind but "maybe") "inferred" evidence from
// one line and answers a copy; nothing when the roster does not allow a
// suggestion or the speaker has no such entry.
std::optional<RosterEntry> infer_roster_speaker(LiveRoster& roster, std::string_view meeting_id,
                                                std::string_view speaker_id,
                                                std::string_view channel, std::string_view line_id,
                                                std::string_view text);

} // namespace vorma::app::speaker
