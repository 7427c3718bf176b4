// The application around a benchmark of live work: a library on disk holding
// the meeting "live" in the recording state, the session recording into it,
// and a shell that only counts. `prepare` adds to the state (settings, the
// session's marks) before it is registered; it is given the library's folder.
//
//   vorma::bench::LiveMeetingApp live("vorma-bench-rows");
//   if (live.problem) state.SkipWithError(live.problem->c_str());
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "bench/counting_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::bench {

struct LiveMeetingApp {
  explicit LiveMeetingApp(
      const std::string& folder_name,
      const std::function<void(vorma::app::AppState&, const std::filesystem::path& folder)>&
          prepare = {})
      : folder(folder_name), app(shell, runtime) {
    auto opened = vorma::app::database::open_library_database(folder.path());
    if (!opened) {
      problem = opened.error().message;
      return;
    }
    state->db = *opened;
    if (auto writer = state->db->lock_writer())
      (void)writer->connection().execute(
          "INSERT INTO meeting (id, title, startedAt, state) VALUES ('live', 'Live', 1.7e9, "
          "'recording')");
    state->session = std::make_shared<vorma::app::session::SessionRegistry>();
    state->session->lock_session()->meeting_id = "live";
    if (prepare) prepare(*state, folder.path());
    app.register_state(state);
  }

  vorma::testing::TempFolder folder;
  CountingShell shell;
  vorma::app::Runtime runtime{1, 1};
  vorma::app::AppHandle app;
  std::shared_ptr<vorma::app::AppState> state = std::make_shared<vorma::app::AppState>();
  std::optional<std::string> problem;
};

} // namespace vorma::bench
