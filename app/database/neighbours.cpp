#include "app/database/neighbours.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"

namespace vorma::app::database {

namespace {

class NullTrayMenu final : public TrayMenuHook {
public:
  EngineStatus engine_status() const override { return EngineStatus::StartingUp; }
  bool shown_join_context() const override { return false; }
  // Callers must test the result before calling it: invoking an empty std::function throws
  // std::bad_function_call.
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

class NullJoinLinkLookup final : public JoinLinkLookup {
public:
  bool has_join_link(DbPool&, std::string_view) const override { return false; }
};

} // namespace

std::shared_ptr<TrayMenuHook> null_tray_menu() {
  // Built once, on first use, even with several threads calling; sharing one instance works
  // because it holds no state.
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

std::shared_ptr<JoinLinkLookup> null_join_link_lookup() {
  static const auto lookup = std::make_shared<NullJoinLinkLookup>();
  return lookup;
}

DatabaseNeighbours neighbours_of(const AppHandle& app) {
  DatabaseNeighbours neighbours;
  // Each field is overwritten only by a non-null pointer, so the interfaces keep their null forms
  // while the pool can stay null.
  if (auto state = app.state()) neighbours.pool = state->db;
  if (auto tray = app.managed<TrayMenuHook>()) neighbours.tray = std::move(tray);
  if (auto insights = app.managed<InsightsWake>()) neighbours.insights = std::move(insights);
  if (auto recording = app.managed<LiveRecording>()) neighbours.recording = std::move(recording);
  if (auto links = app.managed<JoinLinkLookup>()) neighbours.join_links = std::move(links);
  return neighbours;
}

std::optional<std::string> active_meeting_id_of_app(const AppHandle& app) {
  return neighbours_of(app).recording->active_meeting_id();
}

bool live_meeting_has_join_link(const DatabaseNeighbours& neighbours) {
  if (!neighbours.pool) return false;
  const auto meeting_id = neighbours.recording->active_meeting_id();
  if (!meeting_id) return false;
  // The pool is dereferenced here, hence the early check; the local meeting_id keeps the viewed
  // text alive during the lookup.
  return neighbours.join_links->has_join_link(*neighbours.pool, *meeting_id);
}

} // namespace vorma::app::database
