/*
 * Finishes a meeting's post-meeting work, refreshing the title before the ready mark so that a
 * meeting is not marked ready ahead of its title.
 */
#include "app/meetings/post_work.h"

#include <utility>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/people_titles.h"
#include "app/meetings/post_meeting_queue.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {

void complete_post_work(AppHandle& app, std::string_view meeting_id) {
  // The title refresh logs its own failures; marking ready goes ahead regardless.
  if (auto target = people_titles_target(app)) refresh_people_title_now(app, target, meeting_id);
  auto state = app.state();
  if (!state || !state->db) return;
  if (auto marked = mark_ready(*state->db, meeting_id); !marked)
    log::warn("vorma_app::database", "sync: mark_ready failed meeting={}: {}", meeting_id,
              marked.error().message);
}

void mark_post_work_done(AppHandle& app, std::string meeting_id) {
  if (!app.state()) return;
  // The id is moved into the task because the caller's string may be gone when it runs; app is
  // captured by reference and has to outlive the task.
  app.runtime().spawn_blocking(
      [&app, meeting_id = std::move(meeting_id)] { complete_post_work(app, meeting_id); });
}

} // namespace vorma::app::meetings
