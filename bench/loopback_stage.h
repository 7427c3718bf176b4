// The program's loopback shell with its main window, run on a UI thread of
// its own, for benchmarks that drive the application handle beside it. Pages
// are never fetched, so the front end's files are left out.
//
//   bench::LoopbackStage stage;          // the main window exists from here
//   AppHandle app(stage.shell(), runtime);
//   ...
//   stage.stop();                        // where the bench's order wants it
#pragma once

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "app/frame/context.h"
#include "platform/shell/assets.h"
#include "platform/shell/loopback/loopback_shell.h"

namespace vorma::bench {

class LoopbackStage {
public:
  LoopbackStage() {
    auto shell = shell::make_loopback_shell(app::generate_context(&no_pages_));
    if (!shell) give_up("shell: " + shell.error().message);
    shell_ = std::move(*shell);
    std::promise<void> ready;
    ui_thread_ = std::thread([&] {
      shell_->run([&] {
        shell::WindowOptions main;
        main.label = "main";
        if (!shell_->create_window(main)) give_up("no main window");
        ready.set_value();
      });
    });
    ready.get_future().wait();
  }
  LoopbackStage(const LoopbackStage&) = delete;
  LoopbackStage& operator=(const LoopbackStage&) = delete;
  ~LoopbackStage() { stop(); }

  shell::Shell& shell() { return *shell_; }

  // Ends the shell's run and joins its UI thread; once only.
  void stop() {
    if (!ui_thread_.joinable()) return;
    shell_->exit(0);
    ui_thread_.join();
  }

private:
  [[noreturn]] static void give_up(const std::string& what) {
    std::fprintf(stderr, "loopback stage: %s\n", what.c_str());
    std::abort();
  }

  shell::AssetTable no_pages_{std::span<const shell::AssetEntry>{}};
  std::unique_ptr<shell::Shell> shell_;
  std::thread ui_thread_;
};

} // namespace vorma::bench
