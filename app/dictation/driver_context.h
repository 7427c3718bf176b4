// What the "dictation-driver" thread holds while it runs, lent to each
// session it runs: the application, the manager, the dictation models (the
// preview decoder and voice activity state that only this thread touches),
// the bundle whose region queue feeds the "dictation-batch" thread, that
// thread's results, and the driver's own control channel.
//
//   run_dictation_session(context, std::move(start));
#pragma once

#include <memory>

#include "app/dictation/dictation_manager.h"
#include "vorma-core/channel.h"
#include "vorma-engine/dictation/dictation_bundle.h"
#include "vorma-engine/models/dictation_driver.h"

namespace vorma::app::dictation {

struct DriverContext {
  AppHandle& app;
  std::shared_ptr<DictationManager> manager;
  vorma::engine::DictationModels& models; // preview, vad, tier
  std::shared_ptr<vorma::engine::dictation::DictationBundle> bundle;
  channel::Receiver<vorma::engine::dictation::RegionResult>& results;
  channel::Receiver<vorma::engine::DictationCommandPtr>& commands;
};

} // namespace vorma::app::dictation
