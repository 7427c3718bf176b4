#include "app/database/neighbours.h"

#include "app/app_handle.h"
#include "app/state.h"

namespace vorma::app::database {

namespace {

class NullTrayMenu final : public TrayMenuHook {
public:
  EngineStatus engine_status() const override { return EngineStatus::StartingUp; }
  bool shown_join_context() const override { return false; }
  std::function<void()> prepare_menu(AppHandle&, EngineStatus) override { return {}; }
};

class NullInsightsWake final : public InsightsWake {
public:
  void wake() override {}
};

class NullLiveRecording final : public LiveRecording {
public:
  std::optional<std::string> active_meeting_id() const override { return std::nullopt; }
};

} // namespace

std::shared_ptr<TrayMenuHook> null_tray_menu() {
  static const auto tray = std::make_shared<NullTrayMenu>();
  return tray;
}

std::shared_ptr<InsightsWake> null_insights_wake() {
  static const auto wake = std::make_shared<NullInsightsWake>();
  return wake;
}

std::shared_ptr<LiveRecording> null_live_recording() {
  static const auto recording = std::make_shared<NullLiveRecording>();
  return recording;
}

DatabaseNeighbours neighbours_of(const AppHandle& app) {
  DatabaseNeighbours neighbours;
  if (auto state = app.state()) neighbours.pool = state->db;
  if (auto tray = app.managed<TrayMenuHook>()) neighbours.tray = std::move(tray);
  if (auto insights = app.managed<InsightsWake>()) neighbours.insights = std::move(insights);
  if (auto recording = app.managed<LiveRecording>()) neighbours.recording = std::move(recording);
  return neighbours;
}

std::optional<std::string> active_meeting_id_of_app(const AppHandle& app) {
  return neighbours_of(app).recording->active_meeting_id();
}

} // namespace vorma::app::database
