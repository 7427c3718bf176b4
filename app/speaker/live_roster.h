// The live roster of the meeting being recorded: who is known to take part
// ("asserted"), who the voice bank thinks may be speaking ("maybe") and which
// participant is inferred to be speaking ("inferred"), with the evidence for
// each suggestion, the user's dismissals and the meeting's channel-lock
// proposal. One mutex, held for lookups and updates only, never across a
// database read or an emission: entries leave the lock as copies.
//
//   auto roster = state->live_roster->lock();
//   if (roster->meeting_id == meeting_id) ...
//   if (roster_dismiss(*state->live_roster, meeting_id, speaker_id)) ...
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/session_state.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::speaker {

enum class RosterKind : std::uint8_t { Asserted, Maybe, Inferred };

// At most this many evidence lines per entry, the newest kept.
inline constexpr std::size_t kRosterEvidenceLines = 8;
// A dismissed candidate is not suggested again for this long.
inline constexpr std::chrono::seconds kRosterDismissal{600};

// What a "maybe" or "inferred" entry has gathered.
struct RosterEvidence {
  std::string channel; // "microphone" or "system"
  std::int64_t last_heard_ms = 0;
  std::vector<std::string> line_ids; // distinct, oldest first, at most 8
  std::uint32_t count = 0;           // saturating
  std::optional<std::string> last_text;
  bool operator==(const RosterEvidence&) const = default;
};

struct RosterEntry {
  std::string speaker_id;
  std::optional<std::string> label{};
  std::int32_t color = 0;
  RosterKind kind = RosterKind::Asserted;
  std::optional<RosterEvidence> evidence{};
  // "maybe" only: the best distance seen and the margin that went with it.
  std::optional<float> best_distance{};
  bool has_runner_up = false;
  std::optional<float> margin{};
  bool operator==(const RosterEntry&) const = default;
};

// The meeting's channel-lock proposal: Open (none yet), Pending (one waits
// for the user) or Closed (the user accepted or dismissed one: no more for
// this meeting while the roster belongs to it).
struct ProposalSlot {
  enum class State : std::uint8_t { Open, Pending, Closed };
  State state = State::Open;
  std::optional<session::LockProposal> pending; // set only while Pending
  bool operator==(const ProposalSlot&) const = default;
};

using RosterClock = std::chrono::steady_clock;

struct LiveRosterData {
  std::optional<std::string> meeting_id;
  std::map<std::string, RosterEntry, std::less<>> entries;               // by speaker id
  std::map<std::string, RosterClock::time_point, std::less<>> dismissed; // speaker id → until
  ProposalSlot proposal;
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

// What `roster_assert` did; a cleared "maybe" entry comes back with it.
struct RosterAssertOutcome {
  enum class Kind : std::uint8_t { NotActive, AlreadyAsserted, Fresh, ClearedMaybe };
  Kind kind = Kind::NotActive;
  std::optional<RosterEntry> cleared; // ClearedMaybe only
  bool operator==(const RosterAssertOutcome&) const = default;
};

// The outcome's log text: "not-active", "already-asserted", "fresh", "cleared-maybe".
std::string_view roster_assert_outcome_name(const RosterAssertOutcome& outcome);

// Gives the roster to `meeting_id` (none: to no meeting) with no entries, no
// dismissals and an open proposal slot. The recording control calls it when
// a recording goes live.
void reset_live_roster(LiveRoster& roster, std::optional<std::string> meeting_id);

// Clears the roster when, and only when, it belongs to `meeting_id` (the
// meeting was deleted, merged, split, discarded or imported).
void forget_meeting_roster(LiveRoster& roster, std::string_view meeting_id);

// Puts the speaker on the live meeting's roster as confirmed: no entry
// becomes "asserted" ("fresh"); an "asserted" or "inferred" entry takes the
// new label and colour and keeps its kind and evidence ("already-asserted");
// a "maybe" entry is replaced by an "asserted" one ("cleared-maybe"). A
// roster of another meeting or of none changes nothing ("not-active").
RosterAssertOutcome roster_assert(LiveRoster& roster, std::string_view meeting_id,
                                  std::string_view speaker_id, std::optional<std::string> label,
                                  std::int32_t color);

// After the user gave the speaker lines of the meeting (or the speaker
// joined it): reads the speaker's label and colour, asserts the speaker and,
// when that cleared a "maybe" candidate, emits `speaker:candidate_dismissed`
// {meetingId, speakerId}. The outcome goes back for the caller's log.
RosterAssertOutcome dismiss_roster_candidate(AppHandle& app, std::string_view meeting_id,
                                             std::string_view speaker_id);

// The user dismissed the speaker's candidate on the live meeting: a "maybe"
// entry leaves the roster, an "inferred" one becomes "asserted" again, and
// neither is suggested again until `now` + 600 s. Whether the roster changed
// (an "asserted" speaker, another meeting or no entry change nothing).
bool roster_dismiss(LiveRoster& roster, std::string_view meeting_id, std::string_view speaker_id,
                    RosterClock::time_point now = RosterClock::now());

// Appends an evidence line unless it is there already; past 8 lines the
// oldest goes.
void push_source_segment_id(std::vector<std::string>& line_ids, std::string_view segment_id);

// Removes the speaker's entry and answers it (the caller holds the lock).
std::optional<RosterEntry>
roster_take_entry(std::map<std::string, RosterEntry, std::less<>>& entries,
                  std::string_view speaker_id);

// The full copy every reader hands out of the lock.
inline RosterEntry clone_roster_entry(const RosterEntry& entry) { return entry; }

// Copies of the roster's pending suggestions ("maybe" and "inferred"
// entries) when it belongs to `meeting_id`; empty otherwise.
std::vector<RosterEntry> collect_meeting_proposals(LiveRoster& roster, std::string_view meeting_id);

// The pending proposal's copy; nothing when the slot is Open or Closed.
std::optional<session::LockProposal> clone_lock_proposal(const ProposalSlot& slot);

// Empties a Pending slot back to Open when its proposal equals `proposal`
// (a withdrawal); otherwise changes nothing and answers false.
bool take_lock_proposal_if_matches(ProposalSlot& slot, const session::LockProposal& proposal);

// Makes `proposal` pending, only from Open: a pending one stays, and a closed
// slot takes no more for its meeting. Whether it was stored.
bool offer_lock_proposal(ProposalSlot& slot, session::LockProposal proposal);

// Closes the slot (the user accepted or dismissed), dropping any proposal;
// whether one was pending.
bool close_lock_proposal(ProposalSlot& slot);

// The entry as `speaker:candidate_suggested` carries it (without `meetingId`).
OrderedJson roster_entry_json(const RosterEntry& entry);

// The kind as the front end names it: "asserted", "maybe", "inferred".
std::string_view roster_kind_name(RosterKind kind);

// A line's text as evidence: trimmed of white space; more than 160
// characters become the first 160 and "…"; a blank text gives none.
std::optional<std::string> roster_evidence_text(std::string_view text);

// Under the roster lock: the roster belongs to `meeting_id` and the speaker
// is under no dismissal that lasts past `now` (an expired one is removed).
bool roster_may_suggest(LiveRosterData& roster, std::string_view meeting_id,
                        std::string_view speaker_id,
                        RosterClock::time_point now = RosterClock::now());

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
