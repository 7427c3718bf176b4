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

// Records the speaker as a participant ("asserted") of the live roster.
RosterUpdate roster_update_maybe(LiveRoster& roster, std::string_view meeting_id,
                                 std::string_view speaker_id, std::optional<std::string> label,
                                 std::int32_t color);

// Takes the speaker off the meeting roster's candidate entries and emits
// `speaker:candidate_dismissed` with its label and colour.
void dismiss_roster_candidate(AppHandle& app, std::string_view meeting_id,
                              std::string_view speaker_id);

// The entry as `speaker:candidate_suggested` carries it (without `meetingId`).
OrderedJson roster_entry_json(const RosterEntry& entry);

} // namespace vorma::app::speaker
