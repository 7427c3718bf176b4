// Taking a staged recording live and ending the live session: the workers are
// told first, capture runs before the go-live is persisted, and every stop
// runs one at a time behind the session's stopping flag.
#include "app/engine/in_process/session_control.h"

#include <utility>

#include "app/audio/session_tag.h"
#include "app/database/invalidation.h"
#include "app/download/download_manager.h"
#include "app/download/installed_model_paths.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/in_process/engine_link.h"
#include "app/engine/in_process/engine_status.h"
#include "app/engine/in_process/in_process_engine.h"
#include "app/engine/in_process/model_loading.h"
#include "app/engine/silence_timer/silence_timer.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/live_speaker_services.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

constexpr std::string_view kTarget = "vorma_app::engine::in_process::session";
constexpr std::string_view kSettingsTarget = "vorma_app::engine::in_process::session_settings";

namespace eng = vorma::engine;
using database::DbDomain;

void emit_start_refusal(const InProcessEngine::Link& link, std::string message) {
  link.send(eng::EngineError{
      .message = std::move(message), .fatal = false, .kind = eng::EngineErrorKind::RecordingStart});
}

// The packs a tier's recogniser and preview come in.
std::vector<ModelKind> tier_packs(settings::AsrModelVersion tier) {
  switch (tier) {
  case settings::AsrModelVersion::Fast: return {ModelKind::CtcVocab, ModelKind::Eou};
  case settings::AsrModelVersion::V3:
    return {ModelKind::AsrMultilingual, ModelKind::PreviewMultilingual};
  case settings::AsrModelVersion::V2: break;
  }
  return {ModelKind::Asr, ModelKind::Preview};
}

std::string generation_text(std::optional<std::uint64_t> generation) {
  return generation ? std::to_string(*generation) : std::string("(any)");
}

void log_skipped_stop(std::optional<std::uint64_t> generation) {
  log::info(kTarget, "Stop {} skipped — nothing to stop (stale or already done)",
            generation_text(generation));
}

} // namespace

SessionSettings read_session_settings(const AppState* state) {
  if (!state || !state->settings) {
    log::error(kSettingsTarget,
               "start_session: AppState not available — falling back to the OS default mic");
    return {};
  }
  const auto snapshot = state->settings->snapshot();
  return SessionSettings{
      .vad_min_rms = static_cast<float>(snapshot->vad_min_rms),
      .selected_mic = snapshot->selected_mic_device_uid,
      .system_output = snapshot->system_audio_output
                           ? std::optional<std::string>(snapshot->system_audio_output->id)
                           : std::nullopt,
      .record_audio = snapshot->audio_recording_enabled,
      .split_tracks = snapshot->audio_split_tracks_enabled,
      .vocabulary_boost = snapshot->vocabulary_boost_enabled,
      .speaker_name_boost = snapshot->speaker_name_boost_enabled,
      .tier = snapshot->asr_model_version,
  };
}

void InProcessEngine::send_to_lanes(const std::function<eng::LaneMessageKind()>& message) {
  auto slot = pipeline_->lock();
  if (!*slot) {
    log::warn(kTarget, "InProcessEngine: workers not ready, dropping control message");
    return;
  }
  if (send_control((*slot)->workers.mic.sender, message()) == ControlSent::WorkerGone)
    log::error(kTarget, "InProcessEngine: mic worker exited, control message lost");
  if (send_control((*slot)->workers.sys.sender, message()) == ControlSent::WorkerGone)
    log::error(kTarget, "InProcessEngine: sys worker exited, control message lost");
}

Status InProcessEngine::start_session(SessionStartRequest request) {
  AppHandle* handle = app();
  const auto state = handle ? handle->state() : nullptr;
  const SessionSettings settings = read_session_settings(state.get());

  std::shared_ptr<database::DbPool> db;
  std::optional<inference::AsrVariant> loaded_tier;
  {
    auto slot = pipeline_->lock();
    if (*slot) {
      db = (*slot)->db;
      loaded_tier = (*slot)->workers.tier;
    }
  }
  if (!loaded_tier) {
    log::warn(kTarget, "start_session: engine workers not ready — refusing start");
    emit_start_refusal(*link_, "Models are still loading. Try again in a moment.");
    return fail("engine workers not ready");
  }

  if (state && settings.tier &&
      static_cast<std::uint8_t>(*settings.tier) != static_cast<std::uint8_t>(*loaded_tier)) {
    log::warn(kTarget, "start_session: loaded ASR variant {} != selection {} — refusing the start",
              inference::asr_variant_text(*loaded_tier), settings::to_string(*settings.tier));
    emit_start_refusal(*link_, "Models are updating. Try again in a moment.");
    if (state->downloads) {
      if (models_ready_for_variant(*state->downloads, settings::to_string(*settings.tier)))
        app::restart_engine_or_defer(reload_context());
      else
        request_download_kinds(state->downloads->requests(), tier_packs(*settings.tier));
    }
    return fail("ASR model variant reloading");
  }

  const std::uint64_t stamp = hooks_.now();
  send_to_lanes([stamp] { return eng::lane_msg::SessionStarted{stamp}; });
  lanes_->reset_for_session();
  // The reset unmuted both sources; the windows hear it before the start.
  emit(eng::MuteChanged{.source = "microphone", .is_muted = false});
  emit(eng::MuteChanged{.source = "system", .is_muted = false});
  send_to_lanes([] { return eng::lane_msg::SetTentativeHints{true}; });
  {
    auto slot = pipeline_->lock();
    if (!*slot) {
      log::warn(kTarget, "InProcessEngine: workers not ready, dropping control message");
    } else {
      if (send_control((*slot)->workers.mic.sender,
                       eng::lane_msg::SetVadFloor{settings.vad_min_rms}) == ControlSent::WorkerGone)
        log::error(kTarget, "InProcessEngine: mic worker exited, control message lost");
      if (send_control((*slot)->workers.sys.sender, eng::lane_msg::SetVadFloor{0.0f}) ==
          ControlSent::WorkerGone)
        log::error(kTarget, "InProcessEngine: sys worker exited, control message lost");
    }
  }

  // The vocabulary of the meeting being brought live (staged), else the live one.
  std::optional<std::string> meeting;
  {
    auto session = session_->lock_session();
    meeting = session->starting_slot
                  ? std::optional<std::string>(session->starting_slot->meeting_id)
                  : session->meeting_id;
  }
  VocabularyTerms terms;
  std::optional<std::filesystem::path> bundle_dir;
  if (state && db) terms = speaker::effective_vocabulary(*db, meeting, settings.speaker_name_boost);
  if (state && state->downloads) {
    const auto paths = installed_model_paths(*state->downloads);
    if (auto ctc = paths.find("ctcVocab"); ctc != paths.end()) bundle_dir = ctc->second;
  }
  // Sends the terms to the lane workers and logs the boost line itself.
  vocab_->start_session_vocabulary(terms, bundle_dir, settings.vocabulary_boost);

  if (!handle) return fail("Failed to start capture: the application is not running");
  const bool explicit_mic = request.mic_device.has_value();
  VORMA_TRY(start_capture(
      CaptureRequest{.start_stamp = stamp,
                     .record_audio = settings.record_audio,
                     .split_tracks = settings.split_tracks,
                     .mic_id = explicit_mic ? request.mic_device : settings.selected_mic,
                     .explicit_mic = explicit_mic,
                     .system_output = settings.system_output},
      *handle));

  const auto neighbours = engine_neighbours_of(*handle);
  const auto live = neighbours.recording->persist_session_start(*handle, true, stamp);
  if (!live) {
    log::error(kTarget, "start_session: go-live commit failed — aborting started capture");
    emit_start_refusal(*link_, "Couldn't start the recording. Please try again.");
    stop_session_any(StopReason::AbortedStart);
    session::reset_session(*session_);
    return fail("Failed to commit meeting identity at go-live");
  }

  {
    auto session = session_->lock_session();
    capture_->session_offset.store(session->meeting_offset);
  }
  // The working folder names its meeting, so that a run killed before the
  // audio reaches the meeting folder leaves audio the next start can place.
  if (const auto capture = capture_session())
    if (auto tagged = audio::write_session_tag(capture->folder, live->meeting_id); !tagged)
      log::warn(kTarget, "Working folder not tagged with its meeting: {}", tagged.error().message);
  if (state) clear_live_preview(*state->live_preview);
  emit(eng::SessionStarted{.session_id = request.session_id,
                           .meeting_id = live->meeting_id,
                           .started_at = live->started_at,
                           .is_resume = live->is_resume});
  neighbours.recording->live_call_started(*handle, live->meeting_id);
  recording::publish_outlook(*handle);
  if (live->promoted_scheduled)
    database::emit_db_invalidated(
        *handle, {DbDomain::MeetingChrome, DbDomain::Meetings, DbDomain::Upcoming});
  else
    database::emit_db_invalidated(*handle, {DbDomain::MeetingChrome, DbDomain::Meetings});
  start_silence_timer("sessionStarted", *handle);
  set_engine_status(*handle, database::EngineStatus::Recording);
  neighbours.assistant->wake_presence_worker(*handle, 3);
  // The call detection looks at the new recording's link.
  if (state && state->session_change) state->session_change->notify();
  return {};
}

void InProcessEngine::stop_session_any(StopReason reason) { stop_session(std::nullopt, reason); }

void InProcessEngine::stop_session(std::optional<std::uint64_t> expected_generation,
                                   StopReason reason) {
  {
    auto session = session_->lock_session();
    bool waited = false;
    while (session->stopping) {
      session_->wait_session_changed(session);
      waited = true;
    }
    if (waited) {
      // The stop that was running has done the work.
      log_skipped_stop(expected_generation);
      return;
    }
    const bool active = session->meeting_id.has_value();
    const bool go_on = expected_generation ? *expected_generation == session->generation && active
                                           : active || !session->starting_slot.has_value();
    if (!go_on) {
      log_skipped_stop(expected_generation);
      return;
    }
    session->stopping = true;
  }

  auto [ack_tx, ack_rx] = channel::make_bounded<eng::Ack>(2);
  int delivered = 0;
  {
    auto slot = pipeline_->lock();
    if (*slot) {
      for (auto* lane : {&(*slot)->workers.mic, &(*slot)->workers.sys})
        if (send_control(lane->sender, eng::lane_msg::SessionStopped{ack_tx}) == ControlSent::Sent)
          ++delivered;
    }
  }
  ack_tx = {};
  // No lock is held while the workers finish their last lines.
  for (int i = 0; i < delivered; ++i)
    if (!ack_rx.recv()) break; // a worker ended without answering

  AppHandle* handle = app();
  const bool loaded = is_ready();
  bool stopped = false;
  if (!loaded || !handle) {
    log::warn(kTarget, "stop_session: workers not ready, dropping SessionStopped");
  } else {
    const auto state = handle->state();
    if (state) {
      // The deferred picks are taken out in one hold and applied outside it.
      std::map<std::string, speaker::DeferredPick, std::less<>> deferred;
      deferred.swap(state->live_picks->lock()->deferred_picks);
      auto speakers = speaker::live_speaker_services_of(*handle);
      for (const auto& [key, pick] : deferred)
        if (!pick.segment_id.empty() && !pick.speaker_id.empty())
          speakers->live_pick_stop(*handle, pick.segment_id, pick.speaker_id);
    }

    const auto neighbours = engine_neighbours_of(*handle);
    if (neighbours.recording->handle_session_stopped(*handle, expected_generation, reason)) {
      stopped = true;
      std::optional<session::LastStop> last;
      {
        auto session = session_->lock_session();
        last = session->last_stop;
      }
      emit(eng::SessionStopped{
          .session_id = std::nullopt,
          .meeting_id = last ? std::optional<std::string>(last->meeting_id) : std::nullopt,
          .discarded = last && last->outcome == session::LastStop::Outcome::Discarded});
      if (state) {
        state->live_picks->lock()->clear();
        clear_live_preview(*state->live_preview);
      }
      if (last) neighbours.recording->live_call_stopped(*handle, last->meeting_id);
      start_silence_timer("sessionStopped", *handle);
      set_engine_status(*handle, database::EngineStatus::Ready);
      metrics_->end_session();
    }
  }

  {
    auto session = session_->lock_session();
    session->stopping = false;
  }
  session_->notify_session_changed();
  // The call detection drops what it kept for the stopped recording.
  if (const auto state = stopped ? handle->state() : nullptr; state && state->session_change)
    state->session_change->notify();
}

void InProcessEngine::wait_until_stopped() {
  auto session = session_->lock_session();
  while (session->stopping)
    session_->wait_session_changed(session);
}

} // namespace vorma::app::engine
