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
}
namespace vorma::app::database {
class Connection;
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

// The attribution pass over every due `meeting_copied` row; cheap when none is due.
void attribute_received_meetings(AppHandle& app);

std::vector<std::string> candidate_ids(const std::vector<RosterEntry>& entries);

struct StoredCandidates {
  std::vector<RosterEntry> stored;
  bool changed = false;
};
Result<StoredCandidates> store_received_candidates(ReceivedCandidates& received,
                                                   database::Connection& conn,
                                                   std::string_view meeting_id,
                                                   std::vector<RosterEntry> candidates);

// The meeting's candidates computed with the batch's context.
Result<std::vector<RosterEntry>> received_candidates_for(ReceivedContext& context,
                                                         database::Connection& conn,
                                                         std::string_view meeting_id);

std::optional<TakenCandidate> take_candidate(AppHandle& app, std::string_view meeting_id,
                                             std::string_view speaker_id);
bool drop_received_candidate(ReceivedCandidates& received, std::string_view meeting_id,
                             std::string_view speaker_id);
void dismiss_received_candidate(ReceivedCandidates& received, AppHandle& app,
                                std::string_view meeting_id, std::string_view speaker_id);
bool dismiss_meeting_candidate(AppHandle& app, std::string_view meeting_id,
                               std::string_view speaker_id);

} // namespace vorma::app::speaker
