/*
 * Finds the service registered on the application, falling back to a shared null one, and when a
 * recording starts it notifies that service on the caller's thread before handing the longer
 * recording work to a runtime task.
 */
#include "app/live_call/service.h"

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"

namespace vorma::app::live_call {

LiveCallService& live_call_service(AppHandle& app) {
  if (auto service = app.managed<LiveCallService>()) return *service;
  // Stateless, so one instance serves every application.
  static NullLiveCallService null_service;
  return null_service;
}

void live_call_recording_started(AppHandle& app, std::string meeting_id) {
  if (app.state()) live_call_service(app).recording_started(meeting_id);
  // The id is moved only after the notice has used it; `app` is captured by reference, so it must
  // outlive the task.
  app.runtime().spawn([&app, meeting_id = std::move(meeting_id)] {
    auto state = app.state();
    if (!state) return;
    live_call_service(app).run_recording(app, state->db, meeting_id);
  });
}

} // namespace vorma::app::live_call
