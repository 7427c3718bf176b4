#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/import/import_types.h"
#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnsupported =
    R"(import:rejected {"message":"Unsupported file. Supported audio: WAV, MP3, FLAC, AAC/M4A, )"
    R"(OGG Vorbis. Supported video (audio track only): MP4, MOV, MKV."})";
constexpr const char* kBusy =
    R"(import:rejected {"message":"A recording or import is already in progress."})";

class ImportAdmission : public ::testing::Test {
protected:
  void SetUp() override {
    state->session = std::make_shared<session::SessionRegistry>();
    app.register_state(state);
    // A runner is already running, so admission starts none and the queue
    // stays as admission left it.
    batch()->runner_running = true;
  }

  ImportBatch::Guard batch() { return app.managed_or_make<ImportBatch>()->lock_import_batch(); }

  fs::path file(const std::string& name) {
    const fs::path path = dir.path() / name;
    fs::create_directories(path.parent_path());
    vorma::testing::write_file(path, "not decoded here");
    return path;
  }

  void admit(std::vector<fs::path> paths) { admit_import_paths(app, paths); }

  // The batch's events since the last call, as "<event> <payload>".
  std::vector<std::string> batch_events() {
    std::vector<std::string> out;
    const auto all = shell.emitted_text();
    for (std::size_t i = seen; i < all.size(); ++i)
      if (all[i].starts_with("import:queued ") || all[i].starts_with("import:rejected ") ||
          all[i].starts_with("import:batch "))
        out.push_back(all[i]);
    seen = all.size();
    return out;
  }

  std::vector<std::string> queued_names() {
    std::vector<std::string> names;
    for (const QueuedImport& item : batch()->queue)
      names.push_back(item.request.path.filename().string());
    return names;
  }

  vorma::testing::TempFolder dir{"vorma-import-admission"};
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::size_t seen = 0;
};

TEST_F(ImportAdmission, AFolderQueuesItsDirectSupportedFilesInNameOrder) {
  file("b.MP3");
  file("A.wav");
  file(".hidden.wav");
  file("notes.txt");
  file("inner/c.wav"); // sub-folders are not entered
  vorma::testing::LogCapture logs;
  admit({dir.path()});

  EXPECT_EQ(queued_names(), (std::vector<std::string>{"A.wav", "b.MP3"}));
  EXPECT_EQ(batch_events(),
            (std::vector<std::string>{
                R"(import:queued {"queued":2,"skipped":1})",
                R"(import:batch {"position":1,"queued":[{"fileName":"A.wav","id":0,"title":"A"},)"
                R"({"fileName":"b.MP3","id":1,"title":"b"}],"total":2,"waiting":null})"}));
  EXPECT_TRUE(logs.contains("import batch: queued=2 skipped=1"));
}

TEST_F(ImportAdmission, PathsAreTakenInOrderAndTheSameFileTwiceIsQueuedTwice) {
  const fs::path a = file("a.wav");
  const fs::path b = file("folder/b.flac");
  admit({a, b.parent_path(), a});
  EXPECT_EQ(queued_names(), (std::vector<std::string>{"a.wav", "b.flac", "a.wav"}));
  EXPECT_EQ(batch()->total, 3u);
  // A fresh batch with nothing skipped announces no queued files.
  const auto events = batch_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with("import:batch ")) << events[0];
}

TEST_F(ImportAdmission, NothingImportableIsRejectedWithTheSupportedFormats) {
  file("hidden-only/.keep.wav");
  const std::vector<std::vector<fs::path>> cases = {
      {file("notes.txt")},
      {dir.path() / "missing.wav"},
      {file(".only-hidden.wav")},
      {dir.path() / "hidden-only"},
  };
  for (const auto& paths : cases) {
    vorma::testing::LogCapture logs;
    admit(paths);
    EXPECT_EQ(batch_events(), (std::vector<std::string>{kUnsupported})) << paths[0];
    EXPECT_TRUE(logs.contains("import: rejected — Unsupported file. Supported audio: WAV, MP3, "
                              "FLAC, AAC/M4A, OGG Vorbis. Supported video (audio track only): "
                              "MP4, MOV, MKV."));
  }
  EXPECT_TRUE(batch()->queue.empty());
  EXPECT_EQ(batch()->next_id, 0u);

  admit({});
  EXPECT_TRUE(batch_events().empty());
}

TEST_F(ImportAdmission, SkippedPathsAreCountedBesideTheQueuedFiles) {
  admit({file("talk.m4a"), dir.path() / "gone", file("slides.pdf")});
  EXPECT_EQ(batch_events().at(0), R"(import:queued {"queued":1,"skipped":2})");
}

TEST_F(ImportAdmission, TheBusyRule) {
  struct Case {
    const char* name;
    std::function<void(session::SessionState&)> session;
    bool plain_file_waiting; // a file queued earlier waits in the batch
    bool import_in_slot;
    bool admitted;
  };
  const auto live_recording = [](session::SessionState& s) {
    s.meeting_id = "rec";
    s.live_mark = 1700000000;
  };
  const std::vector<Case> cases = {
      {"idle", [](session::SessionState&) {}, false, false, true},
      {"live recording", live_recording, false, false, false},
      {"live recording, files waiting", live_recording, true, false, true},
      {"recording starting",
       [](session::SessionState& s) {
         s.starting_slot = session::StartRequest{0, std::nullopt, "rec", "manual"};
       },
       false, false, true},
      {"import running",
       [](session::SessionState& s) { s.meeting_id = "imp"; }, // an import goes live unmarked
       false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto held = state->session->lock_session();
      session::reset_session_state(*held);
      c.session(*held);
    }
    {
      auto held = app.managed_or_make<ActiveImportSlot>()->lock();
      held->reset();
      if (c.import_in_slot) {
        held->emplace();
        (*held)->meeting_id = "imp";
      }
    }
    {
      auto held = batch();
      held->clear_batch();
      if (c.plain_file_waiting) {
        ImportRequest waiting;
        waiting.path = "/earlier.wav";
        held->queue.push_back({held->next_id++, waiting});
        held->total = 1;
      }
    }
    batch_events();
    admit({file("new.wav")});
    const auto events = batch_events();
    ASSERT_FALSE(events.empty());
    if (!c.admitted) {
      EXPECT_EQ(events, (std::vector<std::string>{kBusy}));
      EXPECT_TRUE(queued_names().empty());
      continue;
    }
    EXPECT_EQ(queued_names().back(), "new.wav");
    EXPECT_EQ(events.front().starts_with("import:queued "), c.plain_file_waiting);
    if (c.plain_file_waiting) {
      EXPECT_EQ(events.front(), R"(import:queued {"queued":1,"skipped":0})");
    }
  }
}

// Retry on a failed import queues its file again in place of the failed row;
// start-up does the same for an import the previous run was killed in.
TEST_F(ImportAdmission, AFailedImportIsNotQueuedAgainWhileItsRerunWaitsOrRuns) {
  const fs::path killed = file("board call.wav");
  const auto rerun_of = [](fs::path path, std::optional<std::string> row) {
    return ImportRequest{.path = std::move(path), .companion = {}, .replaces = std::move(row)};
  };
  struct Case {
    const char* name;
    std::optional<std::string> in_batch; // the failed row the batch's item runs again
    bool running = false;                // the runner took that item
    bool cancelled = false;              // and then the batch was cancelled
    bool refused = false;
    std::size_t queued_after = 0;
  } cases[] = {
      // A waiting rerun is kept as it is and the retry left out quietly.
      {"rerun waiting", "killed-row", false, false, false, 1},
      {"rerun running", "killed-row", true, false, true, 0},
      // A cancelled rerun keeps the failed row: running it again is asked for.
      {"rerun running, cancelled", "killed-row", true, true, false, 1},
      {"another row's rerun running", "other-row", true, false, false, 1},
      {"the same file running as a plain import", std::nullopt, true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto held = batch();
      *held = ImportBatchState{};
      held->runner_running = true;
      ASSERT_TRUE(held->enqueue_imports({rerun_of(killed, c.in_batch)}, false));
      if (c.running) {
        ASSERT_EQ(held->take_next_import(std::nullopt, false).kind, TakenImport::Kind::Item);
      }
      if (c.cancelled) held->cancel_batch();
    }
    (void)batch_events();

    std::vector<ImportRequest> retry;
    retry.push_back(rerun_of(killed, "killed-row"));
    const auto queued = queue_import_requests(app, std::move(retry));

    if (c.refused) {
      ASSERT_FALSE(queued);
      EXPECT_EQ(admit_error_text(queued.error()), "This file is already being imported.");
      EXPECT_TRUE(batch_events().empty());
    } else {
      EXPECT_TRUE(queued) << admit_error_text(queued.error());
    }
    // What is left to run after the item in hand: the file once in all.
    EXPECT_EQ(batch()->queue.size(), c.queued_after);
  }
}

TEST_F(ImportAdmission, IdsKeepRisingAcrossBatches) {
  admit({file("first.wav")});
  batch()->clear_batch(); // the runner found the queue empty
  admit({file("second.wav")});
  ASSERT_EQ(batch()->queue.size(), 1u);
  EXPECT_EQ(batch()->queue.front().id, 1u);
  EXPECT_EQ(batch()->total, 1u);
}

TEST_F(ImportAdmission, TheStatusIsSentOnlyWhenItChanges) {
  emit_import_batch(app); // no batch, nothing sent before: no change
  EXPECT_TRUE(batch_events().empty());
  {
    auto held = batch();
    ImportRequest request;
    request.path = "/imports/standup.m4a";
    held->queue.push_back({5, request});
    held->total = 1;
  }
  emit_import_batch(app);
  emit_import_batch(app);
  const std::string queued =
      R"("queued":[{"fileName":"standup.m4a","id":5,"title":"standup"}],"total":1)";
  EXPECT_EQ(batch_events(), (std::vector<std::string>{R"(import:batch {"position":1,)" + queued +
                                                      R"(,"waiting":null})"}));
  batch()->wait_reason = BatchWait::Recording;
  emit_import_batch(app);
  EXPECT_EQ(batch_events(), (std::vector<std::string>{R"(import:batch {"position":1,)" + queued +
                                                      R"(,"waiting":"recording"})"}));
  batch()->total = 0; // no batch: null, whatever else the state holds
  emit_import_batch(app);
  emit_import_batch(app);
  EXPECT_EQ(batch_events(), (std::vector<std::string>{"import:batch null"}));
}

} // namespace
} // namespace vorma::app::engine
