/*
 * Connects the RecordingControl interface to the functions and services that do the work. Most
 * methods pass their arguments straight on. The others sort parked resumes from other parked
 * starts, move the microphone probe off the calling thread, or filter events before the live-call
 * service hears them. Methods that receive no handle use the stored app_.
 */
#include "app/engine/persistence/recording_control.h"

#include <variant>

#include "app/engine/persistence/begin.h"
#include "app/engine/persistence/go_live.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/rescue.h"
#include "app/engine/persistence/stop.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/live_call/service.h"
#include "app/recording/capture_reader.h"
#include "app/recording/startup_probe.h"
#include "vorma-engine/lane/engine_event.h"

namespace vorma::app::engine {

std::optional<GoLiveRecord> AppRecordingControl::persist_session_start(AppHandle& app, bool live,
                                                                       std::uint64_t start_stamp) {
  // The engine:: prefix is needed here and in the methods below that share a name with their
  // target: unqualified, the call would find this member again and recurse without end.
  return engine::persist_session_start(app, live, start_stamp);
}

bool AppRecordingControl::handle_session_stopped(AppHandle& app,
                                                 std::optional<std::uint64_t> expected_generation,
                                                 StopReason reason) {
  return engine::handle_session_stopped(app, expected_generation, reason);
}

void AppRecordingControl::promote_parked_start(AppHandle& app, session::TakenPending parked) {
  engine::promote_parked_start(app, std::move(parked));
}

bool AppRecordingControl::post_stop_in_flight(std::string_view meeting_id) {
  // Without an application state the answer is false, as if no post-stop work were running.
  const auto state = app_.state();
  return state && state->recording->post_stop.post_stop_in_flight(meeting_id);
}

void AppRecordingControl::resume_after_post_stop(AppHandle& app, session::TakenPending parked) {
  // Points into parked, so parked must stay unmoved while resume is in use. Any other kind of
  // parked start gives null and is promoted as usual.
  auto* resume = std::get_if<session::PendingResume>(&parked.start);
  if (!resume) {
    engine::promote_parked_start(app, std::move(parked));
    return;
  }
  // A parked resume counts as started by the user, with or without a stored link.
  CallLink link = CallLink::none(StartOrigin::User);
  if (resume->link) {
    session::StartProvenance provenance;
    provenance.link = *resume->link;
    provenance.kind = static_cast<std::uint8_t>(StartOrigin::User);
    link = from_provenance(provenance);
  }
  engine::resume_after_post_stop(app, std::move(resume->meeting_id), link, false, 0);
}

void AppRecordingControl::rescue_meeting(AppHandle& app, std::string_view meeting_id) {
  rescue_orphans(meeting_id, app);
}

// The task keeps a reference to app after this method has returned, so the handle must outlive the
// queued work.
void AppRecordingControl::start_mic_probe(AppHandle& app) {
  // The host runs this after its start-up delay; the probe itself blocks.
  app.runtime().spawn_blocking([&app] {
    auto detection = recording::mic_detection(app);
    recording::startup_call_probe(app, recording::probe_capture_sessions(detection, 3));
  });
}

void AppRecordingControl::live_call_started(AppHandle& app, std::string_view meeting_id) {
  live_call::live_call_recording_started(app, std::string(meeting_id));
}

void AppRecordingControl::live_call_stopped(AppHandle& app, std::string_view meeting_id) {
  live_call::live_call_service(app).recording_stopped(meeting_id);
}

void AppRecordingControl::live_call_event(const vorma::engine::EngineEvent& event,
                                          std::string_view meeting_id) {
  // The service hears the meeting's stored lines only.
  const auto* line = std::get_if<vorma::engine::CommittedUtterance>(&event);
  // Both tests are needed: other event types give null, and a CommittedUtterance can carry a state
  // other than Committed.
  if (line && line->state == vorma::engine::UtteranceState::Committed)
    live_call::live_call_service(app_).segment_stored(*line, meeting_id);
}

} // namespace vorma::app::engine
