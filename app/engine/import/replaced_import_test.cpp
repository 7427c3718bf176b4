#include "app/engine/import/replaced_import.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/engine/import/interrupted_imports.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/recovery.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReplaced = "0b7c4a52-1e3d-4f6a-9b8c-2d1e0f3a4b5c";
constexpr const char* kRerun = "6a5b4c3d-2e1f-4a0b-8c9d-0e1f2a3b4c5d";
// A folder no row owns and no drop names: perhaps the only copy of a recording.
constexpr const char* kStray = "9e8d7c6b-5a4f-4e3d-a2c1-b0a9f8e7d6c5";

class ReplacedImport : public database::testing::LibraryTest {
protected:
  fs::path audio_dir() const { return dir_.path() / "audio"; }
  fs::path data_file(const char* id) const { return audio_dir() / id / "audio.data"; }

  void import_row(const char* id, const char* state) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source, contentKind, "
                     "stopCause) VALUES ('{}', 1000, '{}', 'imported', 'import', 'interrupted')",
                     id, state));
    exec(fmt::format(
        "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
        "VALUES ('{}-line', '{}', 'system', 'said', 0, 5, 2000)",
        id, id));
  }
  void note(const char* id, const std::string& value) {
    exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('import_source:{}', '{}')", id, value));
  }
  void audio(const char* id) {
    fs::create_directories(audio_dir() / id);
    std::ofstream(data_file(id)) << std::string(4096, 'a');
  }
  std::string meeting(const char* id, const char* columns) {
    return rows(fmt::format("SELECT {} FROM meeting WHERE id = '{}'", columns, id));
  }
  std::string lines_of(const char* id) {
    return rows(fmt::format("SELECT count(*) FROM segment WHERE meetingId = '{}'", id));
  }
  std::string notes() {
    return rows("SELECT k, v FROM sync_state WHERE k LIKE 'import_source:%' ORDER BY k");
  }

  // What the next launch does before anything imports.
  void start() {
    auto finished = finish_dropped_imports(pool(), audio_dir());
    ASSERT_TRUE(finished) << finished.error().message;
    ASSERT_TRUE(fail_interrupted_imports(pool()));
    ASSERT_TRUE(meetings::recover_unfinished_meetings(pool()));
  }
};

// The note as it stands when the row goes is what a kill right after the
// delete would leave: it must already mark the drop.
TEST_F(ReplacedImport, TheDropIsMarkedBeforeTheRowGoesAndTheMarkGoesWithTheFolder) {
  exec("CREATE TABLE note_at_delete (v TEXT)");
  exec("CREATE TRIGGER note_at_delete AFTER DELETE ON meeting BEGIN "
       "INSERT INTO note_at_delete SELECT coalesce((SELECT v FROM sync_state "
       "WHERE k = 'import_source:' || OLD.id), 'none'); END");
  struct Case {
    const char* what;
    const char* note; // nullptr: the file was never noted
    const char* mark;
  };
  for (const Case& c :
       {Case{"first run", "new:/home/me/board call.wav", "drop:/home/me/board call.wav"},
        Case{"a rerun", "rerun:/home/me/board call.wav", "drop:/home/me/board call.wav"},
        Case{"no note", nullptr, "drop:"}}) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM note_at_delete");
    import_row(kReplaced, "failed");
    if (c.note) note(kReplaced, c.note);
    audio(kReplaced);

    auto dropped = drop_replaced_import(pool(), audio_dir(), kReplaced);
    ASSERT_TRUE(dropped) << dropped.error().message;
    EXPECT_TRUE(*dropped);
    EXPECT_EQ(rows("SELECT v FROM note_at_delete"), c.mark);
    EXPECT_EQ(meeting(kReplaced, "id"), "");
    EXPECT_EQ(lines_of(kReplaced), "0");
    EXPECT_FALSE(fs::exists(audio_dir() / kReplaced));
    EXPECT_EQ(notes(), "");
  }
}

TEST_F(ReplacedImport, ARowThatIsNoFailedImportIsNotDropped) {
  import_row(kReplaced, "ended");
  audio(kReplaced);

  auto dropped = drop_replaced_import(pool(), audio_dir(), kReplaced);
  ASSERT_TRUE(dropped) << dropped.error().message;
  EXPECT_FALSE(*dropped);
  EXPECT_EQ(meeting(kReplaced, "state"), "ended");
  EXPECT_TRUE(fs::exists(data_file(kReplaced)));
  EXPECT_EQ(notes(), "");
}

// The library and folders as a kill inside the drop leaves them, the rerun's
// import cut short as well.
TEST_F(ReplacedImport, AKilledDropIsFinishedAtTheNextStartAndTheRerunStays) {
  struct Case {
    const char* what;
    bool row_left;
  };
  for (const Case& c : {Case{"killed after the mark, before the row went", true},
                        Case{"killed after the row went, before the folder", false}}) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting");
    exec("DELETE FROM sync_state");
    if (c.row_left) import_row(kReplaced, "failed");
    note(kReplaced, "drop:/home/me/board call.wav");
    audio(kReplaced);
    import_row(kRerun, "recording");
    note(kRerun, "rerun:/home/me/board call.wav");
    audio(kRerun);
    audio(kStray);

    start();
    EXPECT_EQ(meeting(kReplaced, "id"), "");
    EXPECT_EQ(lines_of(kReplaced), "0");
    EXPECT_FALSE(fs::exists(audio_dir() / kReplaced));
    // The rerun is the import the user can retry, with what it had made.
    EXPECT_EQ(meeting(kRerun, "state, stopCause"), "failed|interrupted");
    EXPECT_EQ(lines_of(kRerun), "1");
    EXPECT_TRUE(fs::exists(data_file(kRerun)));
    EXPECT_EQ(notes(), fmt::format("import_source:{}|rerun:/home/me/board call.wav", kRerun));
    auto failed = read_failed_imports(pool());
    ASSERT_TRUE(failed) << failed.error().message;
    EXPECT_EQ(*failed, (std::vector<FailedImport>{{kRerun, "/home/me/board call.wav", true}}));
    EXPECT_TRUE(fs::exists(data_file(kStray)));
  }
}

TEST_F(ReplacedImport, AFolderWithoutRowOrMarkIsNotRemovedAtStart) {
  audio(kStray);
  note(kStray, "new:/home/me/board call.wav"); // a note is no mark of a drop

  start();
  EXPECT_TRUE(fs::exists(data_file(kStray)));
}

// Whatever the marked row has become, it is no replaced import any more.
TEST_F(ReplacedImport, AMarkedRowThatIsNoLongerAFailedImportKeepsItsRowAndFolder) {
  import_row(kReplaced, "ended");
  note(kReplaced, "drop:/home/me/board call.wav");
  audio(kReplaced);

  auto finished = finish_dropped_imports(pool(), audio_dir());
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_EQ(*finished, 0u);
  EXPECT_EQ(meeting(kReplaced, "state"), "ended");
  EXPECT_EQ(lines_of(kReplaced), "1");
  EXPECT_TRUE(fs::exists(data_file(kReplaced)));
  EXPECT_EQ(notes(), "");
}

// A drop whose folder could not go keeps its mark, which names a folder no
// row holds: the clean-up of stray notes leaves it for a later start.
TEST_F(ReplacedImport, AMarkWithoutItsRowOutlivesTheCleanUpOfStrayNotes) {
  note(kReplaced, "drop:/home/me/board call.wav");
  note(kStray, "new:/home/me/gone.wav");

  ASSERT_TRUE(fail_interrupted_imports(pool()));
  EXPECT_EQ(notes(), fmt::format("import_source:{}|drop:/home/me/board call.wav", kReplaced));
}

// The library and folders as a kill leaves them at each step of a rerun that
// did not finish (and of the next start's own settling of it): the first
// run's row, lines and audio are kept and carry the rerun's note, so it is
// not run again unasked; the rerun's partial row and folder go.
TEST_F(ReplacedImport, ACutShortRerunGoesAndTheFirstRunIsKeptAsOneNotToRunUnasked) {
  const std::string held = fmt::format("rerunning:{}:/home/me/board call.wav", kRerun);
  struct Case {
    const char* what;
    const char* rerun_state; // nullptr: its row is gone, or was never made
    bool rerun_folder;
    const char* rerun_note; // nullptr: none
    const char* first_note;
  };
  for (const Case& c : {
           Case{"killed while the rerun ran", "recording", true, "rerun:/home/me/board call.wav",
                held.c_str()},
           Case{"killed before the rerun's row was made, or after its discard", nullptr, false,
                "rerun:/home/me/board call.wav", held.c_str()},
           Case{"a rerun left crashed", "crashed", true, "rerun:/home/me/board call.wav",
                held.c_str()},
           Case{"a rerun a failed settling left marked failed", "failed", true,
                "rerun:/home/me/board call.wav", held.c_str()},
           Case{"killed in the settling, after the rerun's mark", "recording", true,
                "drop:/home/me/board call.wav", held.c_str()},
           Case{"killed in the settling, after the rerun's row went", nullptr, true,
                "drop:/home/me/board call.wav", held.c_str()},
           Case{"killed in the settling, after the first run was given back", nullptr, true,
                "drop:/home/me/board call.wav", "rerun:/home/me/board call.wav"},
       }) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting");
    exec("DELETE FROM sync_state");
    fs::remove_all(audio_dir());
    import_row(kReplaced, "failed");
    for (int i = 1; i < 100; ++i) // the first run got far: 100 lines in all
      exec(fmt::format(
          "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
          "VALUES ('{}-{}', '{}', 'system', 'said', {}, {}, 2000)",
          kReplaced, i, kReplaced, i * 4, i * 4 + 3));
    note(kReplaced, c.first_note);
    audio(kReplaced);
    if (c.rerun_state) import_row(kRerun, c.rerun_state);
    if (c.rerun_note) note(kRerun, c.rerun_note);
    if (c.rerun_folder) audio(kRerun);

    start();
    EXPECT_EQ(meeting(kReplaced, "state, stopCause, endedAt"), "failed|interrupted|NULL");
    EXPECT_EQ(lines_of(kReplaced), "100");
    EXPECT_TRUE(fs::exists(data_file(kReplaced)));
    EXPECT_EQ(fs::file_size(data_file(kReplaced)), 4096u);
    EXPECT_EQ(meeting(kRerun, "id"), "");
    EXPECT_EQ(lines_of(kRerun), "0");
    EXPECT_FALSE(fs::exists(audio_dir() / kRerun));
    EXPECT_EQ(notes(), fmt::format("import_source:{}|rerun:/home/me/board call.wav", kReplaced));
    auto failed = read_failed_imports(pool());
    ASSERT_TRUE(failed) << failed.error().message;
    EXPECT_EQ(*failed, (std::vector<FailedImport>{{kReplaced, "/home/me/board call.wav", true}}));
    auto listed = meetings::fetch_by_content_kind(pool(), "import");
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, kReplaced);
  }
}

// Killed after the rerun's meeting ended, before the import it replaces went.
TEST_F(ReplacedImport, ARerunThatEndedReplacesTheHeldImportAtTheNextStart) {
  import_row(kReplaced, "failed");
  note(kReplaced, fmt::format("rerunning:{}:/home/me/board call.wav", kRerun));
  audio(kReplaced);
  import_row(kRerun, "ended");
  audio(kRerun);

  start();
  EXPECT_EQ(meeting(kReplaced, "id"), "");
  EXPECT_EQ(lines_of(kReplaced), "0");
  EXPECT_FALSE(fs::exists(audio_dir() / kReplaced));
  EXPECT_EQ(meeting(kRerun, "state"), "ended");
  EXPECT_EQ(lines_of(kRerun), "1");
  EXPECT_TRUE(fs::exists(data_file(kRerun)));
  EXPECT_EQ(notes(), "");
}

// The hold names a row that is no import: it is not the rerun's to drop.
TEST_F(ReplacedImport, AHoldNamingARowThatIsNoImportOnlyGivesTheImportBack) {
  import_row(kReplaced, "failed");
  note(kReplaced, fmt::format("rerunning:{}:/home/me/board call.wav", kRerun));
  exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 1, 'recording')",
                   kRerun));
  audio(kRerun);

  auto finished = finish_dropped_imports(pool(), audio_dir());
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_EQ(meeting(kRerun, "state"), "recording");
  EXPECT_TRUE(fs::exists(data_file(kRerun)));
  EXPECT_EQ(meeting(kReplaced, "state"), "failed");
  EXPECT_EQ(notes(), fmt::format("import_source:{}|rerun:/home/me/board call.wav", kReplaced));
}

} // namespace
} // namespace vorma::app::engine
