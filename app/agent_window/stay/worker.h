// The program's presence worker: reasons and the "show", "hide" and "menu"
// jobs go onto the presence queue and run one after another with the
// application handle. Registered on the handle at start-up, so senders find
// it through `presence_worker(app)`.
//
//   auto worker = std::make_shared<StayWorker>(app, run_reason_job);
//   app.manage<PresenceWorker>(worker);
#pragma once

#include <functional>
#include <string>

#include "app/agent_window/presence_worker.h"
#include "app/agent_window/stay/queue.h"

namespace vorma::app::agent_window {

class StayWorker final : public PresenceWorker {
public:
  using ReasonJob = std::function<void(AppHandle&, PresenceReason)>;

  StayWorker(AppHandle& app, ReasonJob run_reason);

  void hold_for_upcoming(bool held) override;
  bool wake(PresenceReason reason) override;
  bool send(std::string label, Job job) override;

private:
  AppHandle& app_;
  ReasonJob run_reason_;
  PresenceQueue queue_;
};

// Registers the program's worker (whose reason jobs decide and apply the
// ear's presence) unless one is registered.
void register_presence_worker(AppHandle& app);

} // namespace vorma::app::agent_window
