/*
 * Runs a worker's body on a named thread and turns the way it ended into a Status. Thread and
 * handle share one heap-allocated outcome, which the body may fill and join() reads only after the
 * thread has ended.
 */
#include "vorma-engine/workers/worker_thread.h"

#include <exception>
#include <utility>

namespace vorma::engine {

Result<WorkerThread> WorkerThread::spawn(std::string name,
                                         std::function<void(WorkerOutcome&)> body) {
  auto outcome = std::make_shared<WorkerOutcome>();
  VORMA_ASSIGN_OR_RETURN(
      auto thread,
      NamedThread::spawn(std::move(name), [outcome, body = std::move(body)] { body(*outcome); }));
  WorkerThread worker;
  worker.thread_ = std::move(thread);
  worker.outcome_ = std::move(outcome);
  return worker;
}

Status WorkerThread::join() {
  if (!thread_.joinable()) return ended_;
  const bool clean = thread_.join();
  // The thread has ended: its outcome is no longer written.
  if (outcome_ && outcome_->panic) {
    ended_ = fail("worker panicked: {}", *outcome_->panic);
  } else if (!clean) {
    ended_ = fail("worker ended by an uncaught exception");
  }
  return ended_;
}

std::string current_panic_text() {
  try {
    // Rethrows the exception being handled so that the catch clauses can sort it by type; with
    // none in flight this would call std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text;
  } catch (...) {
    return "<non-string panic payload>";
  }
}

} // namespace vorma::engine
