// The engine's link to the running application, shared with the lane audio
// and the vocabulary boost, which outlive single calls: the handle once
// `start` has it, and the event emission.
#pragma once

#include <atomic>
#include <functional>

#include "app/engine/in_process/in_process_engine.h"

namespace vorma::app::engine {

struct InProcessEngine::Link {
  std::atomic<AppHandle*> app{nullptr};
  std::function<void(AppHandle&, vorma::engine::EngineEvent)> emit;

  // Emits `event` as `engine:event`; dropped while no handle is known.
  void send(vorma::engine::EngineEvent event) const;
  // `vocabularyBoostEnabled` of the current settings; true without a state.
  bool boost_enabled_now() const;
};

} // namespace vorma::app::engine
