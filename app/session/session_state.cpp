/*
 * Moves the record of the single recording through its life: a claim fills the starting slot,
 * go-live turns it into the live meeting under a new generation, and a stop or a reset clears the
 * meeting again. Later work carries the generation it saw, which is compared with the record
 * before the work may act. No function here takes a lock, so a check and the change after it form
 * one step only while the caller holds the session lock across both.
 */
#include "app/session/session_state.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vorma::app::session {

bool AppList::push(AppIndex app) {
  if (count_ >= kCapacity) return false;
  items_[count_++] = app;
  return true;
}

bool AppList::operator==(const AppList& other) const {
  return std::ranges::equal(apps(), other.apps());
}

StartProvenance StartProvenance::for_import() {
  StartProvenance provenance;
  provenance.kind = kProvenanceImport;
  return provenance;
}

StartRequest StartRequest::for_import(std::string meeting_id) {
  StartRequest request;
  request.kind = 0;
  request.meeting_id = std::move(meeting_id);
  request.source = "imported";
  return request;
}

CallTracking reset_call_tracking() { return CallTracking{}; }

bool active_or_starting(const SessionState& state) {
  return state.meeting_id.has_value() || state.starting_slot.has_value() || state.busy != 0;
}

void reset_session_state(SessionState& state) {
  state.meeting_id.reset();
  state.detected_call.reset();
  state.starting_slot.reset();
  state.start_provenance.reset();
  state.park_generation.reset();
  state.call = reset_call_tracking();
  state.live_mark = 0;
  state.last_live_mark = 0;
}

bool begin_if_idle(SessionState& state, StartRequest request, StartProvenance provenance,
                   std::optional<std::uint64_t> park_generation) {
  if (active_or_starting(state)) return false;
  state.starting_slot = std::move(request);
  state.start_provenance = std::move(provenance);
  state.park_generation = park_generation;
  return true;
}

std::uint64_t go_live(SessionState& state, GoLive live) {
  // Copied before the slot is cleared below. A go-live with no stored provenance gets the default:
  // no link, no other apps, kind 5.
  const StartProvenance provenance = state.start_provenance.value_or(StartProvenance{});
  state.starting_slot.reset();
  state.start_provenance.reset();

  // This copy must come first, because the next line moves the string out of `live`.
  state.last_meeting_id = live.meeting_id;
  state.meeting_id = std::move(live.meeting_id);
  state.agent_workspace_choice.reset();
  state.live_mark = live.live_mark;

  CallTracking call = reset_call_tracking();
  call.link = provenance.link;
  call.other_call_apps = provenance.other_call_apps;
  call.start_kind = provenance.kind;
  call.start_detail = provenance.detail;
  call.live_since = live.now;
  call.resumed = live.resumed;
  call.on_mic = live.on_mic;
  call.unknown_apps = live.unknown_apps;
  call.unknown_apps_since = live.unknown_apps_since;
  state.call = call;

  state.system_words = 0;
  state.mic_words = 0;
  state.hold_flag = 0;
  state.fresh_start = live.resumed ? 0 : 1;

  ++state.generation;
  state.tracking_handle = live.tracking_handle;
  // Without a handle the old number stays. After a tracked generation 1, an untracked go-live
  // leaves 2 against 1, so tracking work is refused.
  if (state.tracking_handle) state.tracking_generation = state.generation;
  return state.generation;
}

bool stop_live(SessionState& state, std::uint64_t generation) {
  if (!is_live_generation(state, generation)) return false;
  state.meeting_id.reset();
  state.last_live_mark = state.live_mark;
  state.live_mark = 0;
  state.call = reset_call_tracking();
  return true;
}

bool is_live_generation(const SessionState& state, std::uint64_t generation) {
  return state.meeting_id.has_value() && state.generation == generation;
}

bool is_tracking_generation(const SessionState& state, std::uint64_t tracking_generation) {
  return state.tracking_generation == state.generation &&
         state.tracking_generation == tracking_generation;
}

void add_words(std::uint32_t& count, std::uint64_t words) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Compares with the room left, since a 64-bit sum could wrap. At count 10 the room is
  // 4294967285, and any larger `words` gives the maximum.
  count = words >= kMax - count ? static_cast<std::uint32_t>(kMax)
                                : static_cast<std::uint32_t>(count + words);
}

} // namespace vorma::app::session
