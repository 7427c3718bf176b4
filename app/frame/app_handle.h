// The application handle: what every command and service reaches the rest of
// the program through. It exists from the start of the event loop; the
// application state and the small shared objects of start-up are registered
// on it once they exist.
//
//   auto state = app.state();              // null until start-up registered it
//   app.manage(std::make_shared<BootPayloadSlot>());
//   auto slot = app.managed<BootPayloadSlot>();
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace vorma::shell {
class Shell;
}

namespace vorma::app {

class Runtime;
struct AppState;

class AppHandle {
public:
  AppHandle(shell::Shell& shell, Runtime& runtime) : shell_(shell), runtime_(runtime) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;
  // Joins the background threads first: they reach the handle, and what it holds.
  ~AppHandle();

  shell::Shell& shell() const { return shell_; }
  Runtime& runtime() const { return runtime_; }

  // The application state, or null while start-up has not registered it.
  std::shared_ptr<AppState> state() const { return state_.load(); }
  // Registers the state once; later calls are ignored.
  void register_state(std::shared_ptr<AppState> state) {
    std::shared_ptr<AppState> none;
    state_.compare_exchange_strong(none, std::move(state));
  }

  // Registers one shared object per type; a second registration of a type
  // keeps the first object.
  template <class T> void manage(std::shared_ptr<T> object) {
    std::lock_guard lock(managed_mutex_);
    managed_.try_emplace(std::type_index(typeid(T)), std::move(object));
  }
  // The object registered for `T`, or null.
  template <class T> std::shared_ptr<T> managed() const {
    std::lock_guard lock(managed_mutex_);
    auto it = managed_.find(std::type_index(typeid(T)));
    return it == managed_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  // The object registered for `T`, registering a default-made one first when
  // there is none.
  template <class T> std::shared_ptr<T> managed_or_make() {
    std::lock_guard lock(managed_mutex_);
    auto it = managed_.try_emplace(std::type_index(typeid(T)), nullptr).first;
    if (!it->second) it->second = std::make_shared<T>();
    return std::static_pointer_cast<T>(it->second);
  }

private:
  shell::Shell& shell_;
  Runtime& runtime_;
  std::atomic<std::shared_ptr<AppState>> state_;
  mutable std::mutex managed_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;
};

} // namespace vorma::app
