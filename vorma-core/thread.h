// Named threads that belong to the service that starts them.
//
// An exception that escapes a thread's body is reported to the process's crash
// reporter as that thread's crash record, and the thread ends; `join` tells so.
//
//   auto t = vorma::NamedThread::spawn("log-writer", [&] { run(); });
//   if (!t) return fail("Failed to start the log writer: {}", t.error().message);
//   bool clean = t->join();
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma {

class NamedThread {
public:
  NamedThread() = default;
  NamedThread(NamedThread&&) noexcept;
  NamedThread& operator=(NamedThread&&) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  // A thread still joinable at destruction is joined: threads never outlive their owner.
  ~NamedThread();

  // Starts `body` on a new thread. `stack_size` 0 keeps the platform default.
  // An empty name leaves the thread unnamed.
  static Result<NamedThread> spawn(std::string name, std::function<void()> body,
                                   std::size_t stack_size = 0);

  bool joinable() const { return state_ != nullptr; }
  // Waits for the thread; false when its body ended by an escaping exception.
  bool join();
  // Lets the thread run on without an owner.
  void detach();

  struct State; // shared with the thread's entry function

private:
  std::shared_ptr<State> state_;
};

// The calling thread's name: as given to `spawn`, "main" on the process's main
// thread, or "unnamed".
std::string current_thread_name();
bool on_main_thread();

// Called on the crashing thread with its name and a description of the failure.
using ThreadCrashReporter = void (*)(std::string_view thread_name, std::string_view description);
void set_thread_crash_reporter(ThreadCrashReporter reporter);
ThreadCrashReporter thread_crash_reporter();

// Called at the start of every named thread, before its body (the crash hook
// gives each thread the alternate stack its signal handler runs on).
using ThreadStartHook = void (*)();
void set_thread_start_hook(ThreadStartHook hook);

} // namespace vorma
