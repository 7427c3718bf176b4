/*
 * Runs the automatic enrolment over one meeting's stored audio and announces the outcome. It first
 * tries to take the meeting's post-stop claim, waiting up to a deadline, and goes on without one
 * when there is no recording state or the wait runs out. Exceptions from the enrolment are caught,
 * so a claim that was taken is given back before a failure is logged or a result announced.
 */
#include "app/speaker/voice_refs/retro_lock_enrol.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "app/frame/state.h"
#include "app/speaker/meeting_audio_sources.h"
#include "app/speaker/voice_refs/auto_enrol.h"
#include "app/speaker/voice_refs/learning_outcome.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::retro_lock_enrol";

// Claims the meeting, waiting for its holder's release until `deadline`;
// nothing once the deadline has passed.
std::optional<std::uint64_t> claim_meeting(engine::PostStopRegistry& claims,
                                           std::string_view meeting_id,
                                           engine::PostStopRegistry::Clock::time_point deadline) {
  while (true) {
    // Tried before any waiting, so a free meeting is claimed even with a wait of zero.
    if (auto generation = claims.claim_meeting_generation(meeting_id)) return generation;
    // The release wakes the wait; another claimer may still win the race.
    if (!claims.wait_until_free(meeting_id, deadline)) return std::nullopt;
  }
}

} // namespace

void retro_lock_enrol(AppHandle& app, AppState& state, std::string_view meeting_id,
                      std::string_view channel, std::chrono::milliseconds claim_wait) {
  const std::string meeting(meeting_id);
  // Fixed once, so losing a race does not restart the allowance: with 120 s, a wait begun again
  // after 90 s has at most 30 s left.
  const auto deadline = engine::PostStopRegistry::Clock::now() + claim_wait;
  std::optional<std::uint64_t> generation;
  if (state.recording) generation = claim_meeting(state.recording->post_stop, meeting, deadline);

  std::optional<AutoEnrolResult> result;
  std::string failure;
  try {
    // A fresh bank: the stored references are the enrolment's own business.
    SpeakerMatcher matcher;
    const ClipExtractor clips = meeting_audio_sources(std::nullopt, state.voicerefs_dir, meeting);
    result = auto_enrol(state, matcher, meeting, clips, 0.0);
    // Only the declined list is narrowed to the channel; created references are announced
    // whichever channel they came from.
    std::erase_if(result->declined,
                  [&](const DeclinedChannel& declined) { return declined.channel != channel; });
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "task panicked";
  }

  // Skipped when the run went on without a claim, which leaves the present holder's claim
  // untouched.
  if (generation) state.recording->post_stop.release_post_stop_slot(meeting, *generation);
  if (!result) {
    log::warn(kTarget, "retro-lock enrol task failed for meeting {}: {}", meeting, failure);
    return;
  }
  emit_enrol_outcomes(app, meeting, *result);
}

} // namespace vorma::app::speaker
