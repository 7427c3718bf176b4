/*
 * Puts presence work onto the queue. wake wraps a reason as a labelled job, send binds the job to
 * the application handle, and hold_for_upcoming is a wake with a reminder reason.
 */
#include "app/agent_window/stay/worker.h"

#include <memory>
#include <string_view>
#include <utility>

#include "app/agent_window/stay/live_host.h"
#include "app/frame/app_handle.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::stay::worker";
} // namespace

StayWorker::StayWorker(AppHandle& app, ReasonJob run_reason)
    : app_(app), run_reason_(std::move(run_reason)) {}

void StayWorker::hold_for_upcoming(bool held) {
  if (!wake(PresenceReason::reminder(held)))
    log::error(kTarget, "agent: the ear's presence worker has stopped");
}

bool StayWorker::wake(PresenceReason reason) {
  // The job carries its own copy of the reason function and so does not refer back to this worker.
  return send(presence_reason_text(reason),
              [run = run_reason_, reason](AppHandle& app) { run(app, reason); });
}

bool StayWorker::send(std::string label, Job job) {
  const auto sent =
      queue_.send({std::move(label), [&app = app_, job = std::move(job)] { job(app); }});
  // False means that the worker has ended; a job dropped because no thread could be started still
  // gives true.
  return sent != PresenceQueue::Sent::Stopped;
}

void register_presence_worker(AppHandle& app) {
  app.manage<PresenceWorker>(std::make_shared<StayWorker>(app, run_reason_job));
}

} // namespace vorma::app::agent_window
