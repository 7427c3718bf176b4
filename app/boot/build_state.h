// Building the application state at start-up, phase by phase, with the boot
// marks and timing lines of each.
//
//   auto built = build_app_state(data_dir);  // on the "app-state-init" thread
//   if (!built) return fail("{}", built.error().message);
#pragma once

#include <filesystem>
#include <memory>

#include "app/agent_window/assistant_host.h"
#include "app/frame/state.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AssistantDictationView;
}

namespace vorma::app::engine {
class InProcessEngine;
}

namespace vorma::app::boot {

// The state and the engine record created with it, which start-up registers
// on the handle.
struct BuiltState {
  std::shared_ptr<AppState> state;
  std::shared_ptr<engine::InProcessEngine> engine;
  // A restart's resume was staged: it rescues the working folder itself.
  bool restart_staged = false;
};

// Builds the state: the data folders, the credential store, the library
// database (opened, migrated, recovered), the settings and the services'
// shared parts, with the boot marks and timing lines of each phase. Errors are
// the sentences start-up stops with.
// `dictation` is the assistant's view of dictation (none: it never refuses);
// `companion` its hold-to-talk listener outside meetings (none: it cannot listen).
Result<BuiltState> build_app_state(const std::filesystem::path& data_dir,
                                   std::shared_ptr<AssistantDictationView> dictation = nullptr,
                                   std::shared_ptr<CompanionListener> companion = nullptr);

} // namespace vorma::app::boot
