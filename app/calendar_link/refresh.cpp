/*
 * Brings the running app in line with a changed calendar link: it syncs a connection, withdraws
 * proposals, updates the assistant and rebuilds the live roster. The public functions check on the
 * calling thread whether there is anything to do, then hand the work to the runtime and return
 * without waiting. Their results reach the caller neither as values nor as errors. The blocking
 * tasks log exceptions instead of letting them escape.
 */
#include "app/calendar_link/refresh.h"

#include <exception>
#include <memory>
#include <set>

#include "app/calendar/sync.h"
#include "app/engine/persistence/lock_proposal.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/option_commands.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/matcher.h"
#include "app/speaker/seed.h"
#include "app/speaker/store/participants.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar_link {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar_link";
constexpr std::string_view kLinkTarget = "vorma_app::calendar_link::link";

// Without a session, or with one that has no active meeting, no meeting counts as being recorded.
bool is_being_recorded(const AppState& state, std::string_view meeting_id) {
  if (!state.session) return false;
  const auto active = session::active_meeting_id(*state.session);
  return active && *active == meeting_id;
}

// The roster keeps its suggestions and dismissals; only the asserted entries
// follow the participants the link change left.
void reassert_participants(speaker::LiveRoster& roster, std::string_view meeting_id,
                           const std::vector<speaker::store::Speaker>& participants) {
  // The meeting is compared under the roster lock, because the recording may have changed since
  // the task was queued. Another meeting's roster is then left alone.
  auto data = roster.lock();
  if (data->meeting_id != meeting_id) return;
  std::set<std::string, std::less<>> ids;
  for (const auto& participant : participants)
    ids.insert(participant.id);
  // Must run before the loop below adds entries. With asserted entries ann and carol and
  // participants ann and me, carol is removed here and me is added afterwards. Entries of other
  // kinds survive even if their speaker is not a participant.
  std::erase_if(data->entries, [&](const auto& item) {
    return item.second.kind == speaker::RosterKind::Asserted && !ids.contains(item.first);
  });
  for (const auto& participant : participants) {
    // operator[] creates a default entry for a participant the roster lacks, while an existing one
    // keeps the fields that are not assigned below.
    auto& entry = data->entries[participant.id];
    // A participant is known to take part: a "maybe" suggestion of them is settled.
    if (entry.kind == speaker::RosterKind::Maybe) entry = speaker::RosterEntry();
    entry.speaker_id = participant.id;
    entry.label = participant.label;
    entry.color = participant.color;
  }
}

// Matcher references are loaded from the seeds expected under the current suggestion level, which
// counts as Off when there are no settings. If the participants cannot be read, the roster stays
// as it was, since an empty list would erase its asserted entries. The lock proposal is checked
// last in either case, so that it is judged against the updated roster.
void reload_live_roster(AppHandle& app, AppState& state, const std::string& meeting_id) {
  const auto level = state.settings ? state.settings->snapshot()->known_speaker_suggestions
                                    : settings::KnownSpeakerSuggestions::Off;
  const auto seeds = speaker::seed_candidate_speakers(*state.db, meeting_id, level);
  speaker::load_matcher_references(*state.active_matcher, *state.db, seeds.expected);
  auto participants = speaker::store::list_meeting_participants(*state.db, meeting_id);
  if (!participants)
    log::warn(kTarget, "Failed to load participant seeds for meeting roster: {}",
              participants.error().message);
  else
    reassert_participants(*state.live_roster, meeting_id, *participants);
  engine::withdraw_contradicted_lock_proposal(app, meeting_id);
}

} // namespace

void spawn_connection_sync(AppHandle& app, std::string connection_id) {
  auto state = app.state();
  if (!state || !state->calendars || !state->db) return;
  // The task keeps its own copies of the state and the id but only a reference to the app, so the
  // app must outlive it.
  app.runtime().spawn_blocking([&app, state, connection_id = std::move(connection_id)] {
    try {
      calendar::sync_now(app, *state->calendars, *state->db, connection_id);
    } catch (const std::exception& e) {
      log::error(kTarget, "Calendar [{}]: sync task panicked: {}", connection_id, e.what());
    }
  });
}

// Lets callers pass a binding's optional connection id directly; without one, nothing is synced.
void spawn_connection_sync(AppHandle& app, const std::optional<std::string>& connection_id) {
  if (connection_id) spawn_connection_sync(app, *connection_id);
}

void withdraw_proposals_if_active(AppHandle& app, std::string meeting_id) {
  auto state = app.state();
  // Checked when called, not when the task runs, so a meeting that becomes active in between is
  // not picked up.
  if (!state || !is_being_recorded(*state, meeting_id)) return;
  app.runtime().spawn([&app, meeting_id = std::move(meeting_id)] {
    engine::withdraw_lock_proposals(app, meeting_id);
  });
}

void refresh_meeting_assistant(AppHandle& app, std::string meeting_id) {
  auto state = app.state();
  if (!state || !state->db) return;
  app.runtime().spawn_blocking([&app, state, meeting_id = std::move(meeting_id)] {
    // Starts as a successful but empty read only because the variable must exist outside the try
    // block; the fetch replaces it or the task returns.
    Result<std::optional<meetings::Meeting>> read = std::optional<meetings::Meeting>();
    try {
      read = meetings::fetch_meeting(*state->db, meeting_id);
    } catch (const std::exception& e) {
      log::warn(kLinkTarget, "calendar link: assistant read for {} panicked: {}", meeting_id,
                e.what());
      return;
    }
    if (!read) {
      log::warn(kLinkTarget, "calendar link: could not read {}'s assistant: {}", meeting_id,
                read.error().message);
      return;
    }
    // The meeting may have been deleted before the task ran, which is not treated as an error.
    if (!*read) return;
    // The hook is optional, and without one registered the refresh ends here.
    if (auto assistant = app.managed<meetings::MeetingAssistantHook>())
      assistant->assistant_for_meeting(app, state, meeting_id, (*read)->agent_workspace_id);
  });
}

// Does nothing for a meeting that is not being recorded, as the live roster belongs to the active
// one. reassert_participants compares the meeting again later, which covers a recording that
// changes while the task waits.
void refresh_live_roster_for_meeting(AppHandle& app, std::string meeting_id) {
  auto state = app.state();
  if (!state || !state->db || !is_being_recorded(*state, meeting_id)) return;
  app.runtime().spawn_blocking([&app, state, meeting_id = std::move(meeting_id)] {
    try {
      reload_live_roster(app, *state, meeting_id);
    } catch (const std::exception& e) {
      log::warn(kTarget, "calendar link: roster refresh for {} panicked: {}", meeting_id, e.what());
    }
  });
}

} // namespace vorma::app::calendar_link
