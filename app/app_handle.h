// The application handle: what every command and service reaches the rest of
// the program through. It exists from the start of the event loop; the
// application state is registered on it once start-up has built it.
//
//   auto state = app.state();       // null until start-up registered it
//   app.shell().emit("db:invalidated", payload);
#pragma once

#include <atomic>
#include <memory>

namespace vorma::shell {
class Shell;
}

namespace vorma::app {

class Runtime;
struct AppState;

class AppHandle {
 public:
  AppHandle(shell::Shell& shell, Runtime& runtime) : shell_(shell), runtime_(runtime) {}

  shell::Shell& shell() const { return shell_; }
  Runtime& runtime() const { return runtime_; }

  // The application state, or null while start-up has not registered it.
  std::shared_ptr<AppState> state() const { return state_.load(); }
  // Registers the state once; later calls are ignored.
  void register_state(std::shared_ptr<AppState> state) {
    std::shared_ptr<AppState> none;
    state_.compare_exchange_strong(none, std::move(state));
  }

 private:
  shell::Shell& shell_;
  Runtime& runtime_;
  std::atomic<std::shared_ptr<AppState>> state_;
};

}  // namespace vorma::app
