// The start-up hook: runs once on the UI thread when the event loop starts.
// It creates the hidden main window while the application state is built on
// a thread of its own (started before the toolkit is, so that opening and
// migrating the library overlaps the toolkit's and the web view's set-up),
// registers the state, decides the boot mode and starts every service in a
// fixed order without waiting for any.
//
//   StateBuild build = StateBuild::start(app, data_dir);   // before the shell runs
//   ... shell->run([&] {
//     if (auto started = setup_app(app, build); !started)
//       fatal_start(fmt::format("Failed to setup app: {}", started.error().message));
//   });
//   // A loop that ends without setting up leaves the build to the exit's join
//   // of the background threads.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "app/boot/build_state.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::boot {

// The application state under construction on the "app-state-init" thread,
// one of the handle's background threads: an exit requested while it builds
// waits for it like for the others.
class StateBuild {
public:
  // Registers the dictation services the state reads, then starts building;
  // when no thread can be made, the state is built by `take` instead.
  static StateBuild start(AppHandle& app, const std::filesystem::path& data_dir);

  // Waits for the build and hands its result over once; an error after the first.
  Result<BuiltState> take();
  // Waits for the build and drops its result: a library must not be cut off
  // mid-migration by the process ending.
  void finish();

private:
  StateBuild() = default;

  std::filesystem::path data_dir_;
  std::shared_ptr<AssistantDictationView> dictation_;
  std::shared_ptr<CompanionListener> companion_;
  std::shared_ptr<std::optional<Result<BuiltState>>> built_;
  std::future<void> done_; // invalid when the state is built inline
  bool taken_ = false;
};

Status setup_app(AppHandle& app, StateBuild& build);

} // namespace vorma::app::boot
