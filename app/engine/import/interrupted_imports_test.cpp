#include "app/engine/import/interrupted_imports.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/recovery.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKilled = "0b7c4a52-1e3d-4f6a-9b8c-2d1e0f3a4b5c";
constexpr const char* kPhone = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
constexpr const char* kDone = "6a5b4c3d-2e1f-4a0b-8c9d-0e1f2a3b4c5d";
constexpr const char* kOlder = "9e8d7c6b-5a4f-4e3d-a2c1-b0a9f8e7d6c5";
constexpr const char* kReplaced = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
constexpr const char* kRerun = "2d3e4f5a-6b7c-4d8e-9f0a-1b2c3d4e5f6a";

// The library as SIGKILL leaves it at points of an import's life.
class InterruptedImports : public database::testing::LibraryTest {
protected:
  fs::path audio_dir() const { return dir_.path() / "audio"; }

  void import_row(const char* id, const char* state, const char* extra = "") {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source, contentKind, "
                     "sourceFilename, title{}) VALUES ('{}', 1000, '{}', 'imported', 'import', "
                     "'board call.wav', 'board call'{})",
                     *extra ? ", endedAt" : "", id, state, extra));
  }
  void note(const char* id, const std::string& value) {
    exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('import_source:{}', '{}')", id, value));
  }
  void lines(const char* id, int count) {
    for (int i = 0; i < count; ++i)
      exec(fmt::format(
          "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
          "VALUES ('{}-{}', '{}', 'system', 'said', {}, {}, 2000)",
          id, i, id, i * 10, i * 10 + 5));
  }
  void audio(const char* id) {
    fs::create_directories(audio_dir() / id);
    std::ofstream(audio_dir() / id / "audio.mp3") << "partial";
  }
  std::string meeting(const char* id, const char* columns) {
    return rows(fmt::format("SELECT {} FROM meeting WHERE id = '{}'", columns, id));
  }
  std::string notes() {
    return rows("SELECT k, v FROM sync_state WHERE k LIKE 'import%' ORDER BY k");
  }
  // The ids the imports list shows, newest first.
  std::string listed() {
    auto imports = meetings::fetch_by_content_kind(pool(), "import");
    EXPECT_TRUE(imports) << imports.error().message;
    std::string ids;
    for (const auto& m : imports.value_or(std::vector<meetings::Meeting>{}))
      ids += (ids.empty() ? "" : ";") + m.id;
    return ids;
  }
};

// What was imported before the kill is the only copy once the file is gone,
// so it stays with the failed row (a rerun's meeting replaces both).
TEST_F(InterruptedImports, AKilledPlainImportIsLeftFailedWithItsPartialWork) {
  struct Case {
    const char* state;
  };
  for (const Case& c : {Case{"recording"}, Case{"processing"}, Case{"crashed"}}) {
    SCOPED_TRACE(c.state);
    exec("DELETE FROM meeting");
    exec("DELETE FROM sync_state");
    import_row(kKilled, c.state);
    note(kKilled, "new:/home/me/board call.wav");
    exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('import_recorded_at:{}', '900')",
                     kKilled));
    exec("INSERT INTO speaker (id, label) VALUES ('spk', 'Ana')");
    exec(fmt::format(
        "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('{}', 'spk', 1)",
        kKilled));
    lines(kKilled, 3);
    audio(kKilled);

    auto marked = fail_interrupted_imports(pool());
    ASSERT_TRUE(marked) << marked.error().message;
    EXPECT_EQ(*marked, 1u);
    EXPECT_EQ(meeting(kKilled, "state, endedAt, stopCause, title, sourceFilename"),
              "failed|NULL|interrupted|board call|board call.wav");
    EXPECT_EQ(rows("SELECT count(*) FROM segment"), "3");
    EXPECT_EQ(rows("SELECT speakerId FROM meeting_participant"), "spk");
    EXPECT_TRUE(fs::exists(audio_dir() / kKilled / "audio.mp3"));
    // The note stays for the retry; the recorded start is of no more use.
    EXPECT_EQ(notes(), fmt::format("import_source:{}|new:/home/me/board call.wav", kKilled));
    exec("DELETE FROM speaker");
  }
}

// Killed after its meeting row was made, before the row was filed as an
// import: the note, written first, still makes it an interrupted import.
TEST_F(InterruptedImports, AnImportKilledBeforeItsClassificationIsFiledAsAFailedImport) {
  exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source) "
                   "VALUES ('{}', 1000, 'recording', 'imported')",
                   kKilled));
  note(kKilled, "new:/home/me/board call.wav");

  auto marked = fail_interrupted_imports(pool());
  ASSERT_TRUE(marked) << marked.error().message;
  EXPECT_EQ(*marked, 1u);
  EXPECT_EQ(meeting(kKilled, "state, endedAt, stopCause, contentKind, sourceFilename"),
            "failed|NULL|interrupted|import|board call.wav");
  auto failed = read_failed_imports(pool());
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, (std::vector<FailedImport>{{kKilled, "/home/me/board call.wav", false}}));
}

TEST_F(InterruptedImports, OnlyUnfinishedImportsWithANoteAreMarkedAndStrayNotesGo) {
  import_row(kPhone, "recording"); // a phone recording: handed over again by the sync engine
  lines(kPhone, 2);
  import_row(kDone, "ended", ", 1500"); // killed after it ended, before its note went
  note(kDone, "new:/home/me/done.wav");
  note(kOlder, "new:/home/me/deleted.wav"); // its meeting is gone
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('live', 1000, 'recording')");

  auto marked = fail_interrupted_imports(pool());
  ASSERT_TRUE(marked) << marked.error().message;
  EXPECT_EQ(*marked, 0u);
  EXPECT_EQ(rows("SELECT id, state FROM meeting ORDER BY id"),
            fmt::format("{}|recording;{}|ended;live|recording", kPhone, kDone));
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "2");
  EXPECT_EQ(notes(), "");
}

TEST_F(InterruptedImports, AFailedImportStaysFailedAcrossStartsWithWhatItHolds) {
  import_row(kOlder, "failed");
  note(kOlder, "rerun:/home/me/old.wav");
  lines(kOlder, 2);
  audio(kOlder);

  ASSERT_TRUE(fail_interrupted_imports(pool()));
  ASSERT_TRUE(meetings::recover_unfinished_meetings(pool()));
  EXPECT_EQ(meeting(kOlder, "state, endedAt"), "failed|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "2");
  EXPECT_TRUE(fs::exists(audio_dir() / kOlder / "audio.mp3"));
  EXPECT_EQ(notes(), fmt::format("import_source:{}|rerun:/home/me/old.wav", kOlder));
}

// The start-up order: the marking runs first, so the ending of unfinished
// meetings never makes the cut-short import a complete one.
TEST_F(InterruptedImports, TheEndingOfUnfinishedMeetingsLeavesAMarkedImportFailed) {
  import_row(kKilled, "recording");
  note(kKilled, "new:/home/me/board call.wav");
  exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('import_recorded_at:{}', '900')",
                   kKilled));
  lines(kKilled, 2);
  import_row(kPhone, "recording");

  ASSERT_TRUE(fail_interrupted_imports(pool()));
  ASSERT_TRUE(meetings::recover_unfinished_meetings(pool()));
  EXPECT_EQ(meeting(kKilled, "state, endedAt, stopCause"), "failed|NULL|interrupted");
  EXPECT_EQ(rows(fmt::format("SELECT count(*) FROM segment WHERE meetingId = '{}'", kKilled)), "2");
  EXPECT_EQ(meeting(kPhone, "state, stopCause"), "ended|recovered");
}

TEST_F(InterruptedImports, FailedRowsAreReadWithTheirFileAndRun) {
  import_row(kKilled, "failed");
  note(kKilled, "new:/home/me/board call.wav");
  import_row(kOlder, "failed");
  note(kOlder, "rerun:/home/me/it''s here.m4a");
  import_row(kDone, "failed"); // no note: the file is not known
  import_row(kPhone, "ended");
  // Its rerun has replaced it and its drop did not end: not one to run unasked.
  import_row(kReplaced, "failed");
  note(kReplaced, "drop:/home/me/board call.wav");

  auto failed = read_failed_imports(pool());
  ASSERT_TRUE(failed) << failed.error().message;
  ASSERT_EQ(failed->size(), 4u);
  EXPECT_EQ((*failed)[0], (FailedImport{kKilled, "/home/me/board call.wav", false}));
  EXPECT_EQ((*failed)[1], (FailedImport{kOlder, "/home/me/it's here.m4a", true}));
  EXPECT_EQ((*failed)[2], (FailedImport{kDone, "", false}));
  EXPECT_EQ((*failed)[3], (FailedImport{kReplaced, "/home/me/board call.wav", true}));

  auto one = read_failed_import(pool(), kOlder);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (*failed)[1]);
  auto not_failed = read_failed_import(pool(), kPhone);
  ASSERT_TRUE(not_failed);
  EXPECT_FALSE(*not_failed);
}

// The mark of a file found gone keeps the import a first run: its Retry, or a
// start that finds the file back, still runs it.
TEST_F(InterruptedImports, AFirstRunWhoseFileIsGoneIsMarkedAndKeptAcrossStarts) {
  import_row(kKilled, "failed");
  note(kKilled, "new:/home/me/gone away.wav");
  ASSERT_TRUE(mark_import_source_gone(pool(), kKilled, "/home/me/gone away.wav"));
  const std::string marked = fmt::format("import_source:{}|gone:/home/me/gone away.wav", kKilled);
  EXPECT_EQ(notes(), marked);

  auto swept = fail_interrupted_imports(pool()); // the next start
  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_EQ(notes(), marked);
  const FailedImport expected{.meeting_id = kKilled,
                              .path = "/home/me/gone away.wav",
                              .was_rerun = false,
                              .source_gone = true};
  auto all = read_failed_imports(pool());
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(*all, std::vector<FailedImport>{expected});
  auto one = read_failed_import(pool(), kKilled);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, expected);
}

TEST_F(InterruptedImports, ANoteIsKeptAndForgotten) {
  import_row(kKilled, "recording");
  ASSERT_TRUE(remember_import_source(pool(), kKilled, "/a/b.wav", false));
  ASSERT_TRUE(remember_import_source(pool(), kKilled, "/a/b.wav", true));
  EXPECT_EQ(notes(), fmt::format("import_source:{}|rerun:/a/b.wav", kKilled));
  ASSERT_TRUE(forget_import_source(pool(), kKilled));
  ASSERT_TRUE(forget_import_source(pool(), kKilled)); // a missing note is no error
  EXPECT_EQ(notes(), "");
}

// While a rerun runs, the failed import keeps everything it holds but is out
// of the imports list, where the rerun's meeting stands for it: never two
// meetings of one import there. A rerun that does not finish gives it back as
// an import whose rerun was cut short.
TEST_F(InterruptedImports, AHeldImportIsOutOfTheListAndComesBackAsACutShortRerun) {
  import_row(kKilled, "failed");
  note(kKilled, "new:/home/me/board call.wav");
  lines(kKilled, 3);
  exec(fmt::format("UPDATE meeting SET startedAt = 900 WHERE id = '{}'", kKilled));
  import_row(kOlder, "failed"); // another file's import: always listed
  note(kOlder, "new:/home/me/other.wav");
  exec(fmt::format("UPDATE meeting SET startedAt = 800 WHERE id = '{}'", kOlder));
  EXPECT_EQ(listed(), fmt::format("{};{}", kKilled, kOlder));

  auto held = hold_for_rerun(pool(), kKilled, kRerun, "/home/me/board call.wav");
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_TRUE(*held);
  import_row(kRerun, "recording"); // the rerun's meeting
  EXPECT_EQ(listed(), fmt::format("{};{}", kRerun, kOlder));
  EXPECT_EQ(rows(fmt::format("SELECT count(*) FROM segment WHERE meetingId = '{}'", kKilled)), "3");
  auto read = read_failed_import(pool(), kKilled);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->held_by, kRerun);
  EXPECT_EQ((*read)->path, "/home/me/board call.wav");
  EXPECT_TRUE((*read)->was_rerun);

  // Only the rerun that holds it gives it back.
  ASSERT_TRUE(release_held_import(pool(), kKilled, kDone));
  EXPECT_EQ(listed(), fmt::format("{};{}", kRerun, kOlder));
  exec(fmt::format("DELETE FROM meeting WHERE id = '{}'", kRerun));
  ASSERT_TRUE(release_held_import(pool(), kKilled, kRerun));
  EXPECT_EQ(listed(), fmt::format("{};{}", kKilled, kOlder));
  EXPECT_EQ(notes(), fmt::format("import_source:{}|rerun:/home/me/board call.wav;"
                                 "import_source:{}|new:/home/me/other.wav",
                                 kKilled, kOlder));
  auto back = read_failed_import(pool(), kKilled);
  ASSERT_TRUE(back);
  ASSERT_TRUE(*back);
  EXPECT_EQ(**back, (FailedImport{kKilled, "/home/me/board call.wav", true}));
}

TEST_F(InterruptedImports, OnlyAFailedImportNotHeldOrBeingDroppedIsHeld) {
  struct Case {
    const char* what;
    const char* state; // nullptr: no row
    const char* note;  // nullptr: no note
    bool held;
  };
  const std::string held_by_other = std::string("rerunning:") + kDone + ":/home/me/a.wav";
  for (const Case& c : {Case{"a failed import", "failed", "gone:/home/me/a.wav", true},
                        Case{"a failed import without a note", "failed", nullptr, true},
                        Case{"an ended import", "ended", "new:/home/me/a.wav", false},
                        Case{"no row", nullptr, "new:/home/me/a.wav", false},
                        Case{"held by another rerun", "failed", held_by_other.c_str(), false},
                        Case{"being dropped", "failed", "drop:/home/me/a.wav", false}}) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting");
    exec("DELETE FROM sync_state");
    if (c.state) import_row(kKilled, c.state, std::string_view(c.state) == "ended" ? ", 1" : "");
    if (c.note) note(kKilled, c.note);
    const std::string before = notes();

    auto held = hold_for_rerun(pool(), kKilled, kRerun, "/home/me/a.wav");
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_EQ(*held, c.held);
    EXPECT_EQ(notes(),
              c.held ? fmt::format("import_source:{}|rerunning:{}:/home/me/a.wav", kKilled, kRerun)
                     : before);
  }
}

} // namespace
} // namespace vorma::app::engine
