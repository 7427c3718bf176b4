/*
 * Runs queued jobs one at a time on a thread that the first send starts. Senders and the
 * destructor share the sender under the mutex; the worker holds only the receiving end and never
 * takes that lock, so a job may itself send.
 */
#include "app/agent_window/stay/queue.h"

#include <exception>
#include <string_view>
#include <utility>

#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::stay::worker";

// Catches whatever a job throws, since an escaping exception would end the worker and the jobs
// behind it.
void run_one(PresenceJob& job) {
  try {
    job.run();
    return;
  } catch (const std::exception&) {
  } catch (...) {
  }
  log::error(kTarget, "agent: the ear's presence worker panicked on {}; carrying on", job.label);
}

void serve(channel::Receiver<PresenceJob>& jobs) {
  while (auto job = jobs.recv())
    run_one(*job);
}

} // namespace

PresenceQueue::~PresenceQueue() {
  {
    std::lock_guard lock(mutex_);
    // Dropping the sender lets recv run dry and end the loop. It must come before the join, which
    // would otherwise wait forever.
    sender_.reset();
  }
  if (thread_.joinable()) (void)thread_.join();
}

PresenceQueue::Sent PresenceQueue::send(PresenceJob job) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    // Set before the attempt, so a failed start is not tried again.
    started_ = true;
    auto [sender, receiver] = channel::make_unbounded<PresenceJob>();
    auto thread =
        NamedThread::spawn("agent-stay", [jobs = std::make_shared<channel::Receiver<PresenceJob>>(
                                              std::move(receiver))] { serve(*jobs); });
    if (!thread) {
      log::error(kTarget, "agent: no worker for the ear's presence: {}", thread.error().message);
      return Sent::Dropped;
    }
    thread_ = std::move(*thread);
    sender_ = std::move(sender);
  }
  if (!sender_) return Sent::Dropped;
  return sender_->send(std::move(job)) ? Sent::Queued : Sent::Stopped;
}

} // namespace vorma::app::agent_window
