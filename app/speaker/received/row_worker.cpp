/*
 * Recomputes the stored candidate lists of received meetings in batches, away from the threads
 * that ask for it. Ids pass through a mutex-guarded set, so requests merge until the worker loop
 * takes them all at once. Each batch is narrowed to recent received meetings, shares one context
 * between them, and ends in a single flag that decides whether an invalidation is sent. A failed
 * meeting is logged and the batch goes on; the loop ends on a stop or when state is missing.
 */
#include "app/speaker/received/row_worker.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/speaker/received/received.h"
#include "app/speaker/store/received.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::received::row_worker";

// Wall-clock seconds: meetings that started earlier are never recomputed.
constexpr double kRecentWindowSeconds = 1209600.0; // 14 days

using Mode = settings::KnownSpeakerSuggestions;

// Computes and stores one meeting's candidates; whether the stored list changed.
Result<bool> refresh_meeting(AppState& state, ReceivedContext& context,
                             std::string_view meeting_id) {
  database::DbPool& pool = *state.db;
  VORMA_ASSIGN_OR_RETURN(bool received, meetings::meeting_recorded_on_device(pool, meeting_id,
                                                                             /*skip=*/false));
  // Stays empty if the meeting does not count as received; the store call still runs with the
  // empty list.
  std::vector<RosterEntry> candidates;
  if (received) {
    VORMA_ASSIGN_OR_RETURN(
        candidates, received_candidates_for(*state.received_candidates, context, pool, meeting_id));
  }
  VORMA_ASSIGN_OR_RETURN(auto stored, store_received_candidates(*state.received_candidates, pool,
                                                                meeting_id, std::move(candidates)));
  return stored.changed;
}

// One batch in the mode "suggestOnly"; whether any meeting's candidates changed.
bool run_batch(AppState& state, const std::set<std::string>& taken) {
  auto recent = store::received_meeting_ids(*state.db, now_seconds() - kRecentWindowSeconds);
  if (!recent) {
    log::warn(kTarget, "speaker: row_maybes_batch_failed err={}", recent.error().message);
    return false;
  }
  std::vector<std::string> kept;
  // Taken {copy1, mine, phone1} with recent {copy1, phone1} keeps copy1 and phone1.
  for (const auto& id : taken)
    if (std::find(recent->begin(), recent->end(), id) != recent->end()) kept.push_back(id);
  if (kept.empty()) return false;

  auto context = new_received_context(*state.db, Mode::SuggestOnly);
  if (!context) {
    log::warn(kTarget, "speaker: row_maybes_batch_failed err={}", context.error().message);
    return false;
  }
  bool changed = false;
  for (const auto& meeting_id : kept) {
    auto refreshed = refresh_meeting(state, *context, meeting_id);
    if (!refreshed) {
      log::warn(kTarget, "speaker: row_maybes_failed meeting={} err={}", meeting_id,
                refreshed.error().message);
      // A failure neither clears a change already noted nor skips the context drop after the loop.
      continue;
    }
    changed = changed || *refreshed;
  }
  drop_received_context(*context);
  return changed;
}

} // namespace

void RowMaybesQueue::enqueue(std::span<const std::string> meeting_ids) {
  {
    std::lock_guard lock(mutex_);
    // Merges only with ids still waiting; a meeting already taken by the worker can be queued
    // again and gets another run.
    queued_.insert(meeting_ids.begin(), meeting_ids.end());
  }
  wake_.notify_all();
}

std::set<std::string> RowMaybesQueue::wait_and_take() {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and ids queued, or a stop made, before the wait began.
  wake_.wait(lock, [&] { return stopped_ || !queued_.empty(); });
  // Taking and emptying happen under one lock, so no id queued in between is lost. After a stop
  // the result may be empty.
  return std::exchange(queued_, {});
}

void RowMaybesQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

bool RowMaybesQueue::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void enqueue_row_maybes(RowMaybesQueue& queue, std::span<const std::string> meeting_ids) {
  queue.enqueue(meeting_ids);
}

void enqueue_recent_received(database::Connection& conn, RowMaybesQueue& queue) {
  auto recent = store::received_meeting_ids(conn, now_seconds() - kRecentWindowSeconds);
  if (!recent) {
    log::warn(kTarget, "speaker: row_maybes_recent_failed err={}", recent.error().message);
    return;
  }
  queue.enqueue(*recent);
}

void row_maybes_worker(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->row_maybes || !state->db || !state->received_candidates) return;
  RowMaybesQueue& queue = *state->row_maybes;
  while (true) {
    const auto taken = queue.wait_and_take();
    // Checked after the take, so ids taken together with a stop are dropped, not computed.
    if (queue.stopped()) return;
    const auto started = std::chrono::steady_clock::now();
    // In the other modes the batch is taken and dropped.
    const bool changed = suggestion_mode(*state) == Mode::SuggestOnly && run_batch(*state, taken);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    // Counts every id taken, including those the batch filters out. The line comes before the
    // announcement.
    log::info(kTarget, "speaker: row_maybes_batch meetings={} ms={} changed={}", taken.size(), ms,
              changed);
    if (changed) database::emit_db_invalidated(app, {database::DbDomain::RowMaybes});
  }
}

} // namespace vorma::app::speaker
