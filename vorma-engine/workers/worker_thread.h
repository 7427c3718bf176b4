// The join handle of an engine worker: a named thread whose loop catches a
// panic (an exception escaping it) once, reports it, records it here and ends.
// The host joins it at shutdown and tells a clean end from a crash.
//
//   auto worker = WorkerThread::spawn("mic-infer", [](WorkerOutcome& outcome) { ... });
//   if (auto ended = worker->join(); !ended) log::error(t, "join failed: {}",
//   ended.error().message);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::engine {

// What the worker's body leaves for its joiner: the panic text, if it crashed.
struct WorkerOutcome {
  std::optional<std::string> panic;
};

class WorkerThread {
public:
  WorkerThread() = default;

  // Starts `body` on a thread named `name`; the body records a caught panic
  // in the outcome it is given.
  static Result<WorkerThread> spawn(std::string name, std::function<void(WorkerOutcome&)> body);

  bool joinable() const { return thread_.joinable(); }
  // Waits for the worker. An error "worker panicked: <text>" when it ended by
  // a panic. A second join gives the same answer; a handle never started is fine.
  Status join();

private:
  NamedThread thread_;
  std::shared_ptr<WorkerOutcome> outcome_;
  Status ended_{};
};

// The text of an escaping exception: its message when it carries one, else
// "<non-string panic payload>". Call only inside a catch block.
std::string current_panic_text();

} // namespace vorma::engine
