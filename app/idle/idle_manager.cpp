/*
 * Counts idle time for the local model server and stops it through the `LocalModelServer`
 * interface. `idle_tick` asks `busy`, then the warm policy, then compares `idle_since_` with the
 * clock; `on_import_started` has no countdown and hands the stop to `run_in_background`. Both note
 * the stop in `stopped_at_`, but only if the server was running. `mutex_` guards just the two
 * stored times and is released before the server is stopped, so readers of those times don't wait
 * for a stop.
 */
#include "app/idle/idle_manager.h"

#include <algorithm>
#include <utility>

#include "app/activity/activity_log.h"
#include "app/download/download_state.h"
#include "app/idle/residency_name.h"
#include "app/llm/llm_server.h"
#include "app/llm/summarization_state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::idle {

namespace {

constexpr std::string_view kTarget = "vorma_app::idle";
constexpr std::chrono::seconds kRecentBuiltinUse{10};

class RealModelServer final : public LocalModelServer {
public:
  explicit RealModelServer(std::shared_ptr<llm::LlamaServer> server) : server_(std::move(server)) {}
  bool is_running() override { return llm::llama_server_is_running(*server_); }
  void stop() override { llm::stop_llama_server(*server_); }

private:
  std::shared_ptr<llm::LlamaServer> server_;
};

} // namespace

// A null server stays a null pointer instead of an adapter around nothing, since `server_running`
// tests the pointer.
std::shared_ptr<LocalModelServer> local_model_server(std::shared_ptr<llm::LlamaServer> server) {
  if (!server) return nullptr;
  return std::make_shared<RealModelServer>(std::move(server));
}

// Fills the gaps so that later code can use these parts untested: `dictation` is dereferenced
// unconditionally, and an empty `std::function` would throw when called.
IdleManager::IdleManager(IdleManagerParts parts) : parts_(std::move(parts)) {
  if (!parts_.dictation) parts_.dictation = std::make_shared<DictationActivity>();
  if (!parts_.now) parts_.now = [] { return Clock::now(); };
  if (!parts_.wall_now) parts_.wall_now = [] { return now_seconds(); };
  if (!parts_.run_in_background)
    parts_.run_in_background = [](std::function<void()> work) { work(); };
}

bool IdleManager::local_model_in_use() const {
  const DictationActivity& dictation = *parts_.dictation;
  if (dictation.dictation_listening()) return true;
  if (dictation.assistant_listening()) return true;
  if (const auto used = dictation.last_builtin_use()) {
    // Whole seconds; a clock that went backwards counts as none elapsed.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(parts_.now() - *used);
    // 9.9 s truncates to 9 and still counts as in use; exactly 10 s doesn't. A negative gap
    // becomes 0, so it counts as in use too.
    if (std::max(elapsed, std::chrono::seconds(0)) < kRecentBuiltinUse) return true;
  }
  return dictation.cleanups_in_flight() != 0;
}

bool IdleManager::summary_running() const {
  return parts_.summaries && parts_.summaries->lock_slot()->running.has_value();
}

bool IdleManager::server_running() const { return parts_.server && parts_.server->is_running(); }

bool IdleManager::busy() const {
  if (parts_.session && session::session_active_or_starting(*parts_.session)) return true;
  if (parts_.downloads) {
    std::lock_guard lock(parts_.downloads->mutex);
    if (parts_.downloads->value.phase.status == DownloadPhase::Status::Downloading) return true;
  }
  return local_model_in_use() || summary_running();
}

void IdleManager::idle_tick() {
  if (busy()) {
    clear_idle_since();
    return;
  }
  const auto policy = current_warm_policy(parts_.settings.get());
  if (!policy || policy->llm != settings::LlmWarmPolicy::EvictOnIdle) {
    clear_idle_since();
    return;
  }

  const Clock::time_point now = parts_.now();
  Clock::time_point since;
  {
    std::lock_guard lock(mutex_);
    // The first idle tick only stores its time. With ticks at 30, 60, 90, 120 and 150 s and a
    // threshold of 120 s, the stop comes at 150.
    if (!idle_since_) {
      idle_since_ = now;
      return;
    }
    since = *idle_since_;
  }
  const auto elapsed = now - since;
  const std::chrono::seconds threshold(policy->idle_threshold_secs);
  if (elapsed < threshold) return;

  // Read before `stop()`, after which the answer would be false: only a server that was alive is
  // logged and recorded.
  const bool alive = server_running();
  if (alive)
    log::info(kTarget, "IdleManager: idle for {} >= threshold {}s — stopping local LLM",
              duration_text(elapsed), policy->idle_threshold_secs);
  // Taken before the blocking stop, so the entry carries the time the stop began.
  const double stopped_at = parts_.wall_now();
  if (parts_.server) parts_.server->stop();
  if (alive) {
    note_stop(now);
    record_builtin_activity(activity::ActivityReason::ServerStopIdle, stopped_at);
  }
  clear_idle_since();
}

void IdleManager::on_import_started() {
  const auto policy = current_warm_policy(parts_.settings.get());
  if (!policy || policy->llm != settings::LlmWarmPolicy::EvictOnIdle) return;
  // `busy` isn't asked here, because it would count the import's own session and prevent the stop.
  if (summary_running()) return;
  if (local_model_in_use()) return;
  if (!server_running()) return;
  log::info(kTarget, "IdleManager: import started — evicting local LLM (EvictOnIdle)");
  record_builtin_activity(activity::ActivityReason::ServerStopRecording, parts_.wall_now());
  note_stop(parts_.now());
  // The copied pointer keeps the server object alive until the work has run, even if this manager
  // goes first. `server_running` has already ruled out null.
  parts_.run_in_background([server = parts_.server] { server->stop(); });
}

void IdleManager::clear_idle_since() {
  std::lock_guard lock(mutex_);
  idle_since_.reset();
}

void IdleManager::record_builtin_activity(activity::ActivityReason reason, double started_at) {
  if (parts_.activity)
    activity::append_activity(*parts_.activity, activity::local_server_entry(reason, started_at));
}

std::optional<Clock::time_point> IdleManager::idle_since() const {
  std::lock_guard lock(mutex_);
  return idle_since_;
}

std::optional<Clock::time_point> IdleManager::stopped_at() const {
  std::lock_guard lock(mutex_);
  return stopped_at_;
}

std::uint32_t IdleManager::uses_in_progress() const {
  return parts_.dictation->cleanups_in_flight();
}

void IdleManager::note_stop(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  stopped_at_ = at;
}

} // namespace vorma::app::idle
