/*
 * Connects dictation to the rest of the application through small adapters, so that other modules
 * call interfaces instead of dictation's own types. `register_dictation_services` fetches the
 * manager and shares it among the hooks, the activity view and the assistant's view, which
 * therefore all see the same state. The shutdown step is attached separately because it needs the
 * finished `AppState`.
 */
#include "app/dictation/dictation_boot.h"

#include "app/agent_window/assistant_host.h"
#include "app/dictation/dictation_driver.h"
#include "app/dictation/dictation_manager.h"
#include "app/dictation/dictation_panel.h"
#include "app/dictation/dictation_toggle.h"
#include "app/dictation/listen_session.h"
#include "app/engine/dictation_driver_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/shutdown_processes.h"
#include "app/frame/state.h"
#include "app/idle/idle_manager.h"

namespace vorma::app::dictation {

namespace {

class AppDictationDriverHost final : public engine::DictationDriverHost {
public:
  void run_dictation_driver(AppHandle& app,
                            channel::Receiver<vorma::engine::DictationCommandPtr> commands,
                            vorma::engine::DictationModels models) override {
    // The namespace is needed: inside the class the bare name finds this member, which would call
    // itself without end. The same holds for the install call below.
    dictation::run_dictation_driver(app, std::move(commands), std::move(models));
  }
  void install_dictation_driver(AppHandle& app, vorma::engine::DictationDriver driver) override {
    dictation::install_dictation_driver(app, std::move(driver));
  }
  void ensure_dictation_window(AppHandle& app) override { ensure_dictation_panel(app); }
};

// Reads the manager's values afresh on each query, so the idle side sees the current state and not
// a copy from registration. The shared pointer keeps the manager alive as long as this object.
class ManagerActivity final : public idle::DictationActivity {
public:
  explicit ManagerActivity(std::shared_ptr<DictationManager> manager)
      : manager_(std::move(manager)) {}
  bool dictation_listening() const override { return manager_->active.load(); }
  bool assistant_listening() const override { return manager_->listening.load(); }
  std::uint32_t cleanups_in_flight() const override {
    return static_cast<std::uint32_t>(manager_->local_cleanups.load());
  }

private:
  std::shared_ptr<DictationManager> manager_;
};

class DictatingRefusal final : public AssistantDictationView {
public:
  explicit DictatingRefusal(std::shared_ptr<DictationManager> manager)
      : manager_(std::move(manager)) {}
  // nullopt means the assistant may start. Only a running dictation refuses; the manager's
  // `listening` flag is not looked at here.
  std::optional<std::string> dictation_start_refusal() override {
    if (manager_->active.load()) return std::string(kListenDictating);
    return std::nullopt;
  }

private:
  std::shared_ptr<DictationManager> manager_;
};

// Holds the application handle by reference, so the handle must outlive this object.
class DriverStop final : public DictationWorkerStop {
public:
  explicit DriverStop(AppHandle& app) : app_(app) {}
  void stop_dictation_worker() override { stop_dictation_driver(app_); }

private:
  AppHandle& app_;
};

} // namespace

std::shared_ptr<AssistantDictationView> register_dictation_services(AppHandle& app) {
  auto manager = dictation_manager(app);
  app.manage<engine::DictationDriverHost>(std::make_shared<AppDictationDriverHost>());
  app.manage<engine::RecordingDictationHooks>(
      std::make_shared<AppRecordingDictationHooks>(manager));
  app.manage<idle::DictationActivity>(std::make_shared<ManagerActivity>(manager));
  app.manage(std::make_shared<ListenSessionRequester>());
  // Returned and not registered on the handle, so the caller has to pass it on to the assistant.
  return std::make_shared<DictatingRefusal>(manager);
}

void attach_dictation_shutdown(AppHandle& app, AppState& state) {
  // The cast gives null when the spawned work is absent or of another type; no dictation stop is
  // attached then, and nothing is reported.
  if (auto work = std::dynamic_pointer_cast<SpeechEngineWork>(state.spawned_work))
    work->set_dictation(std::make_shared<DriverStop>(app));
}

} // namespace vorma::app::dictation
