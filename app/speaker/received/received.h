// Meetings received from the user's other devices: their lines are
// re-attributed against this computer's voices, and the likely people found
// in them wait as candidates for the library list.
//
//   attribute_received_meetings(app);      // after incoming changes were applied
//   auto taken = take_candidate(app, meeting_id, speaker_id);
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/live_roster.h"
#include "app/speaker/received/people.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

struct ReceivedCandidatesData {
  std::map<std::string, std::vector<RosterEntry>, std::less<>> pending; // by meeting
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> dismissed;
};

// One lock, never held with the roster's, nor during database work or emission.
class ReceivedCandidates {
public:
  class Guard {
  public:
    ReceivedCandidatesData& operator*() const { return *data_; }
    ReceivedCandidatesData* operator->() const { return data_; }

  private:
    friend class ReceivedCandidates;
    Guard(std::mutex& mutex, ReceivedCandidatesData& data) : lock_(mutex), data_(&data) {}
    std::unique_lock<std::mutex> lock_;
    ReceivedCandidatesData* data_;
  };
  Guard lock() { return Guard(mutex_, data_); }
  // Drops the meeting's entries from both maps (a deleted meeting).
  void forget_meeting(std::string_view meeting_id);

private:
  std::mutex mutex_;
  ReceivedCandidatesData data_;
};

struct TakenCandidate {
  std::vector<std::string> source_segment_ids;
  std::optional<std::string> speaker_label;
  std::int32_t speaker_color = 0;
};

// The setting `knownSpeakerSuggestions` now; Off without settings.
settings::KnownSpeakerSuggestions suggestion_mode(const AppState& state);

// The attribution pass over every due `meeting_copied` row, in the order
// the rows came: re-matches each meeting against this computer's voices (the
// user takes a library without voices' unattributed microphone lines), adds
// the series people in the mode "autoAdd", re-sweeps its locks, and marks it
// done unless it was flagged again meanwhile. Each meeting's failure is
// logged and leaves it due. The done meetings are announced and queued for
// the row worker. Blocks on database work; cheap when nothing is due.
void attribute_received_meetings(AppHandle& app);

std::vector<std::string> candidate_ids(const std::vector<RosterEntry>& entries);

struct StoredCandidates {
  std::vector<RosterEntry> stored;
  bool changed = false; // the id list differs from the old one, order included
};
// Replaces the meeting's pending candidates with those of `candidates` whose
// speaker the user did not dismiss; a meeting that no longer exists keeps
// none. Failure: the meeting read (the old candidates stay).
Result<StoredCandidates> store_received_candidates(ReceivedCandidates& received,
                                                   database::DbPool& pool,
                                                   std::string_view meeting_id,
                                                   std::vector<RosterEntry> candidates);

// The meeting's candidates ("maybe" entries of its series people, without
// the speakers dismissed for it) computed with the batch's context.
Result<std::vector<RosterEntry>> received_candidates_for(ReceivedCandidates& received,
                                                         ReceivedContext& context,
                                                         database::DbPool& pool,
                                                         std::string_view meeting_id);

// Accepting a candidate: the live roster's entry when it has one (a "maybe"
// leaves, an "inferred" becomes "asserted"), else the meeting's pending
// received candidate, taken out; nothing when neither has the speaker.
std::optional<TakenCandidate> take_candidate(AppHandle& app, std::string_view meeting_id,
                                             std::string_view speaker_id);
// Removes the speaker from the meeting's pending candidates; whether any went.
bool drop_received_candidate(ReceivedCandidates& received, std::string_view meeting_id,
                             std::string_view speaker_id);
// `drop_received_candidate`, announced (`speaker:candidate_dismissed`, then
// `db:invalidated` rowMaybes) when it removed one.
void dismiss_received_candidate(ReceivedCandidates& received, AppHandle& app,
                                std::string_view meeting_id, std::string_view speaker_id);
// The user's dismissal: the live roster's candidate for 600 s, the received
// candidates of the meeting for the life of the process. Whether anything
// shown changed.
bool dismiss_meeting_candidate(AppHandle& app, std::string_view meeting_id,
                               std::string_view speaker_id);

} // namespace vorma::app::speaker
