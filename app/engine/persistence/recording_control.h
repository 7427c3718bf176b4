// The recording control as the engine host sees it: go-live and stop
// persistence, parked-start promotion, the post-stop check, the boot rescue
// and the live-call hooks, each delegated to its module. Registered once by
// start-up:
//
//   app.manage<engine::RecordingControl>(std::make_shared<AppRecordingControl>(app));
#pragma once

#include "app/engine/engine_neighbours.h"

namespace vorma::app::engine {

class AppRecordingControl final : public RecordingControl {
public:
  // `app` outlives the control (both live until the process ends).
  explicit AppRecordingControl(AppHandle& app) : app_(app) {}

  std::optional<GoLiveRecord> persist_session_start(AppHandle& app, bool live,
                                                    std::uint64_t start_stamp) override;
  bool handle_session_stopped(AppHandle& app, std::optional<std::uint64_t> expected_generation,
                              StopReason reason) override;
  void promote_parked_start(AppHandle& app, session::TakenPending parked) override;
  bool post_stop_in_flight(std::string_view meeting_id) override;
  void resume_after_post_stop(AppHandle& app, session::TakenPending parked) override;
  void rescue_meeting(AppHandle& app, std::string_view meeting_id) override;
  // On the blocking pool: a call app already on the microphone gets the call prompt.
  void start_mic_probe(AppHandle& app) override;
  void live_call_started(AppHandle& app, std::string_view meeting_id) override;
  void live_call_stopped(AppHandle& app, std::string_view meeting_id) override;
  void live_call_event(const vorma::engine::EngineEvent& event,
                       std::string_view meeting_id) override;

private:
  AppHandle& app_;
};

} // namespace vorma::app::engine
