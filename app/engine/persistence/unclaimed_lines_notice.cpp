#include "app/engine/persistence/unclaimed_lines_notice.h"

#include "app/database/invalidation.h"
#include "app/frame/background_threads.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::unclaimed_lines";

void notify(AppHandle& app) {
  database::emit_db_invalidated(app, {database::DbDomain::UnclaimedLines});
}

} // namespace

void note_unclaimed_lines(AppHandle& app, const std::shared_ptr<UnclaimedLinesNoticeState>& state) {
  if (!state) return;
  std::optional<std::chrono::nanoseconds> delay; // none: notify at once
  {
    std::lock_guard lock(state->mutex);
    const auto now = state->now();
    if (!state->last_notice_at || now - *state->last_notice_at >= kUnclaimedLinesWindow) {
      state->last_notice_at = now;
    } else {
      if (state->notice_pending) return;
      state->notice_pending = true;
      // A clock that reads earlier than the stamp waits the whole window.
      delay = now < *state->last_notice_at ? kUnclaimedLinesWindow
                                           : kUnclaimedLinesWindow - (now - *state->last_notice_at);
    }
  }
  if (!delay) {
    notify(app);
    return;
  }
  // The thread keeps the record alive; the exit cuts its wait short and joins it.
  auto started = spawn_background(app, "unclaimed-lines", [&app, state, wait = *delay] {
    delayed_unclaimed_lines_notice(app, state, wait);
  });
  if (!started) {
    log::warn(kTarget, "Failed to schedule the unclaimed-lines notice: {}",
              started.error().message);
    // Without the thread nothing would ever clear the mark.
    std::lock_guard lock(state->mutex);
    state->notice_pending = false;
    return;
  }
}

void delayed_unclaimed_lines_notice(AppHandle& app,
                                    const std::shared_ptr<UnclaimedLinesNoticeState>& state,
                                    std::chrono::nanoseconds delay) {
  bool waited = true;
  if (state->sleep)
    state->sleep(delay);
  else
    waited = background_wait(app, delay);
  {
    std::lock_guard lock(state->mutex);
    state->last_notice_at = state->now();
    state->notice_pending = false;
  }
  // Cut short by the exit: no window is left to tell.
  if (waited) notify(app);
}

} // namespace vorma::app::engine
