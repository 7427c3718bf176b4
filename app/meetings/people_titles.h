// People titles: while a recording has no real title yet, it is named after
// the people in it ("Lee/Dana"), recomputed whenever who is in it or what they
// are called changes, for as long as its title is the placeholder or the people
// title last written. Off when the setting `nameMeetingsAfterPeople` is off.
//
//   refresh_people_title(app, {meeting_id});          // after a roster change
//   refresh_people_titles_by_speaker(app, speaker_id); // after a rename
//
// The asynchronous entry points wait for the blocking work they start: call
// them from a task of the runtime, never from a thread of its blocking pool.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::meetings {

// One speaker of a meeting's roster.
struct TitlePerson {
  std::optional<std::string> label;
  bool is_user = false;
  // Seconds into the recording of the speaker's first segment; nothing for a
  // participant who has not spoken.
  std::optional<double> first_spoke_at;
};

// The application state when people titles are on; null when they are off or
// the state is not registered yet.
std::shared_ptr<AppState> people_titles_target(const AppHandle& app);

// The speakers heard in the meeting or listed as its participants, in no set
// order. Errors: "Failed to prepare people title roster: {}", "Failed to read
// people title roster: {}".
Result<std::vector<TitlePerson>> read_title_roster(database::Connection& conn,
                                                   std::string_view meeting_id);

// One to three names joined by "/", the user first, then by first words
// spoken, then by name; nothing when no name qualifies, more than three do, or
// only the user's does.
std::optional<std::string> compose_people_title(std::span<const TitlePerson> roster);

// Computes and stores one meeting's people title in one hold of the writer,
// then hands a change to the export side. Failures are logged. Blocking.
void refresh_people_title_now(AppHandle& app, const std::shared_ptr<AppState>& state,
                              std::string_view meeting_id);

// Meetings whose title is still their people title and in which the speaker
// spoke or takes part. Errors: "Failed to prepare people title sweep: {}",
// "Failed to read people title sweep: {}". Blocking.
Result<std::vector<std::string>> people_title_sweep(AppState& state, std::string_view speaker_id);

// From a key (a segment or speaker id) to the meetings to refresh.
using PeopleTitleLookup =
    std::function<Result<std::vector<std::string>>(AppState& state, std::string_view key)>;

// Refreshes each meeting in order on one blocking task and waits for it.
void refresh_people_title(AppHandle& app, std::vector<std::string> meeting_ids);

// Runs `lookup` on the blocking pool and waits; an empty list when people
// titles are off or on any failure (logged).
std::vector<std::string> lookup_people_titles(AppHandle& app, std::string key,
                                              PeopleTitleLookup lookup);

// Refreshes the meeting holding the segment; a segment that is gone does nothing.
void refresh_people_titles_by_segment(AppHandle& app, std::string segment_id);

// Refreshes the meetings `people_title_sweep` finds for the speaker.
void refresh_people_titles_by_speaker(AppHandle& app, std::string speaker_id);

} // namespace vorma::app::meetings
