/*
 * Runs import sessions on generated audio and checks the outcome together with what is left
 * behind: library rows, folders, events sent to the page, log lines and the two slots an import
 * occupies. A test writes a file with `wav`, hands its path and samples to `run`, then looks the
 * results up by the returned meeting id. To stop or observe a session at a chosen moment, tests
 * pass a cancel probe and rely on when it is asked; SQL triggers catch the state at a single
 * insert or delete. Events pile up over a test, so one that runs several sessions and counts
 * events must call `forget_events` between them.
 */
#include "app/engine/import/session.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/import/import_guard.h"
#include "app/engine/import/import_retry.h"
#include "app/engine/import/testing/session_rig.h"
#include "app/meetings/meeting_reads.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
namespace eng = vorma::engine;
using testing::cancel_at;
using testing::silence;
using testing::spoken_bursts;

constexpr std::string_view kNoSpeech =
    "No speech was found. The file may be silent, music-only, or in an unsupported format.";

class ImportSession : public testing::ImportSessionRig {
protected:
  // Nothing of the meeting is left: no row, no folder, and the page was told.
  void expect_gone(const std::string& id) {
    // `meeting` yields an empty string when no row has the id, so this one comparison proves the
    // row is gone.
    EXPECT_EQ(meeting(id, "id"), "");
    EXPECT_FALSE(fs::exists(folder(id)));
    const auto gone = payloads("meeting:gone");
    // The count must be exactly one, so a repeated notice fails too. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0], id);
    const auto stopped = payloads("engine:event", "sessionStopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0]["meetingId"], id);
    // This flag sets a discarded meeting apart: the stop event of a finished import has no such
    // key at all.
    EXPECT_EQ(stopped[0]["discarded"], true);
    EXPECT_EQ(stopped[0]["isImport"], true);
  }
  void expect_released() {
    // The active import and the engine session are separate slots, and an ending that frees just
    // one of them would still fail here.
    EXPECT_FALSE(active_import_left());
    EXPECT_FALSE(session_held());
  }
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& p : payloads("import:error"))
      out.push_back(p["message"]);
    return out;
  }
};

TEST_F(ImportSession, SpeechBecomesAnImportedMeetingOfSystemLines) {
  struct Case {
    bool record_audio;
    std::optional<std::string> title;
    const char* stored_title;
    const char* human_title;
  };
  // The file name gives "call notes final v2": the extension goes, the hyphen and underscore
  // become spaces, and the double space shrinks to one. A title passed in wins over it, is
  // trimmed, and is also stored as the human title, which otherwise stays NULL.
  for (const Case& c : {Case{true, std::nullopt, "call notes final v2", "NULL"},
                        Case{false, "  Budget review ", "Budget review", "Budget review"}}) {
    SCOPED_TRACE(c.record_audio);
    // Both cases share one event log, and the checks below expect exactly one start and one stop.
    forget_events();
    set_setting("audioRecordingEnabled", c.record_audio);
    auto samples = spoken_bursts(2);
    const auto path = wav("call-notes_final  v2.wav", samples);
    const auto ran = run(path, samples, c.title);
    ASSERT_EQ(ran.outcome, ImportOutcome::Finished);
    const auto& id = ran.meeting_id;

    EXPECT_EQ(meeting(id, "state, contentKind, sourceFilename, sourceSizeBytes, sourceSampleRate"),
              "ended|import|call-notes_final  v2.wav|" + std::to_string(fs::file_size(path)) +
                  "|16000");
    EXPECT_EQ(meeting(id, "title, COALESCE(humanTitle, 'NULL')"),
              std::string(c.stored_title) + "|" + c.human_title);
    // The two bursts make six seconds of audio. The meeting's length follows the audio, not the
    // time the import took, and agrees with the 6000 ms announced below.
    EXPECT_EQ(meeting(id, "ROUND(endedAt - startedAt, 3)"), "6.0");
    EXPECT_NE(rows("SELECT count(*) FROM segment WHERE meetingId = '" + id + "'"), "0");
    EXPECT_EQ(rows("SELECT DISTINCT source FROM segment WHERE meetingId = '" + id + "'"), "system");
    // The setting governs only the MP3; `audio.data` is written in both cases.
    EXPECT_EQ(fs::exists(folder(id) / "audio.mp3"), c.record_audio);
    EXPECT_TRUE(fs::exists(folder(id) / "audio.data"));

    const auto started = payloads("import:started");
    ASSERT_EQ(started.size(), 1u);
    // The whole object is compared, so a field added to or dropped from the event breaks this
    // test. The file name stays as it is on disk, while the title is the cleaned one.
    EXPECT_EQ(started[0], (Json{{"meetingId", id},
                                {"fileName", "call-notes_final  v2.wav"},
                                {"title", c.stored_title},
                                {"totalMs", 6000},
                                {"sizeBytes", fs::file_size(path)},
                                {"fromPhone", false}}));
    const auto stopped = payloads("engine:event", "sessionStopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0], (Json{{"type", "sessionStopped"}, {"meetingId", id}, {"isImport", true}}))
        << stopped[0].dump();
    EXPECT_TRUE(errors().empty());
    expect_released();
  }
}

TEST_F(ImportSession, AShortSilentFileIsAMeetingWithoutLinesALongOneLeavesNothing) {
  // Length decides how silence ends: 5 seconds are kept as an empty meeting, while 30 seconds
  // here, and 12 in the rerun test, fail. The exact limit between 5 and 12 is not pinned by these
  // tests.
  auto short_file = silence(5);
  const auto kept = run(wav("quiet.wav", short_file), short_file);
  EXPECT_EQ(kept.outcome, ImportOutcome::Finished);
  EXPECT_EQ(meeting(kept.meeting_id, "state"), "ended");
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "0");
  expect_released();

  // The first run's stop event would otherwise be counted by `expect_gone`, which accepts just
  // one.
  forget_events();
  auto long_file = silence(30);
  const auto dropped = run(wav("long quiet.wav", long_file), long_file);
  EXPECT_EQ(dropped.outcome, ImportOutcome::Failed);
  EXPECT_EQ(errors(), std::vector<std::string>{std::string(kNoSpeech)});
  expect_gone(dropped.meeting_id);
  expect_released();
}

TEST_F(ImportSession, CancellationsLeaveNoMeeting) {
  struct Case {
    const char* when;
    int yes_from; // the probe's questions: 1 before the announcement, 2 after the models
    std::vector<std::string> events;
  };
  // Both cases stop before a meeting row matters to the page, so neither expects `meeting:gone`.
  // Once the start has been announced, an `import:ended` must follow it; before that, silence is
  // right.
  const std::vector<Case> cases{
      {"before the announcement", 1, {}},
      {"while the models load", 2, {"import:started", "import:ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    forget_events();
    auto samples = spoken_bursts(1);
    const auto ran = run(wav("a.wav", samples), samples, std::nullopt, cancel_at(c.yes_from));
    EXPECT_EQ(ran.outcome, ImportOutcome::Cancelled);
    EXPECT_EQ(event_names(), c.events);
    EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
    expect_released();
  }
}

TEST_F(ImportSession, ACancellationDuringTheFeedDeletesTheMeetingAndItsFolder) {
  auto samples = spoken_bursts(3);
  // Questions 1 and 2 come before the feed, so the fifth is the third one asked per block. By then
  // the row and folder exist and have to be removed.
  const auto ran = run(wav("a.wav", samples), samples, std::nullopt, cancel_at(5));
  EXPECT_EQ(ran.outcome, ImportOutcome::Cancelled);
  expect_gone(ran.meeting_id);
  EXPECT_TRUE(errors().empty());
  expect_released();
}

// A probe that notes the import notes in the library each time it is asked,
// where a kill would find them, and answers yes from its `yes_from`-th
// question on (0: never).
ImportCancelProbe noting_probe(std::vector<std::string>& seen, int yes_from,
                               std::function<std::string(const char*)> rows) {
  // The counter is behind a shared pointer because the probe may be copied as a `std::function`;
  // copies then go on counting together. `seen` is held by reference and must outlive the probe.
  auto asked = std::make_shared<int>(0);
  return [&seen, yes_from, asked, rows = std::move(rows)] {
    seen.push_back(rows("SELECT v FROM sync_state WHERE k LIKE 'import_source:%'"));
    // With `yes_from` 0 the test short-circuits and nothing is counted. With 5, questions 1 to 4
    // answer no, and the fifth and later ones yes.
    return yes_from != 0 && ++*asked >= yes_from;
  };
}

TEST_F(ImportSession, TheFileIsNotedWhileItImportsAndForgottenWhenItEnds) {
  // What a kill right after the meeting row's creation would leave: the note
  // must already be there.
  exec("CREATE TABLE noted_at_insert (n INTEGER)");
  // The trigger runs as part of the insert itself, so it counts only notes written before the row.
  // A note added just afterwards would give 0.
  exec("CREATE TRIGGER noted_at_insert AFTER INSERT ON meeting BEGIN "
       "INSERT INTO noted_at_insert SELECT count(*) FROM sync_state "
       "WHERE k = 'import_source:' || NEW.id; END");
  struct Case {
    const char* what;
    int yes_from;
    ImportOutcome outcome;
  };
  for (const Case& c : {Case{"finished", 0, ImportOutcome::Finished},
                        Case{"cancelled mid-feed", 5, ImportOutcome::Cancelled}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    auto samples = spoken_bursts(2);
    const auto path = wav("board call.wav", samples);
    const auto ran =
        run(path, samples, std::nullopt,
            noting_probe(seen, c.yes_from, [this](const char* sql) { return rows(sql); }));
    EXPECT_EQ(ran.outcome, c.outcome);
    // Asked before the announcement, after the models, then once per block.
    ASSERT_GE(seen.size(), 3u);
    // Nothing is noted before the announcement, so an import cancelled there has no note to clear.
    EXPECT_EQ(seen[0], "");
    EXPECT_EQ(seen[2], "new:" + path.string());
    EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k LIKE 'import_source:%'"), "0");
    // A single "1" says two things: one meeting row was inserted, and its note was already there.
    // Two rows would read "1,1".
    EXPECT_EQ(rows("SELECT group_concat(n) FROM noted_at_insert"), "1");
    // Emptied so that the next case again reads "1" and not the joined counts of both.
    exec("DELETE FROM noted_at_insert");
  }
}

// While a rerun runs, what the probe sees each time it is asked: the failed
// import's lines and audio, whether the imports list shows it, and what its
// Retry answers.
struct SeenDuringRerun {
  // Segment ids joined by SQL, not their text; the one line seeded by `killed_first_run` shows as
  // "kept".
  std::string lines;
  bool audio = false;
  std::string listed;
  // "queued" if the retry was accepted, otherwise the error message shown to the user.
  std::string retry;
};

class ImportRerun : public ImportSession {
protected:
  const std::string failed_ = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";

  // The failed import as a killed first run left it.
  void killed_first_run() {
    // Called anew for each case, so it first clears the row and note the previous case left under
    // the same fixed id.
    exec("DELETE FROM meeting");
    exec("DELETE FROM sync_state");
    exec("INSERT INTO meeting (id, startedAt, state, source, contentKind, stopCause) VALUES ('" +
         failed_ + "', 1, 'failed', 'imported', 'import', 'interrupted')");
    // The path differs from that of the file the rerun reads, so a note that still says `/x.wav`
    // afterwards was never rewritten.
    exec("INSERT INTO sync_state (k, v) VALUES ('import_source:" + failed_ + "', 'new:/x.wav')");
    exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('kept', '" +
         failed_ + "', 'system', 'said', 0, 5, 2)");
    fs::create_directories(folder(failed_));
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // session starts. The tests only ask whether it exists, so its content need not be audio.
    std::ofstream(folder(failed_) / "audio.mp3") << "partial";
    // Makes the next `run` a rerun that replaces this import.
    replaces_ = failed_;
  }

  std::string listed() {
    auto imports = meetings::fetch_by_content_kind(*state_->db, "import");
    // An ASSERT cannot be used in a function that returns a value, so a failed read is reported
    // here and then carries on as an empty list.
    EXPECT_TRUE(imports) << imports.error().message;
    std::string ids;
    for (const auto& m : imports.value_or(std::vector<meetings::Meeting>{}))
      ids += (ids.empty() ? "" : ";") + m.id;
    return ids;
  }

  // Notes what the probe sees from its third question on (the rerun's
  // meeting exists by then) and answers yes from its `yes_from`-th (0: never).
  ImportCancelProbe watching(std::vector<SeenDuringRerun>& seen, int yes_from) {
    auto asked = std::make_shared<int>(0);
    return [this, &seen, yes_from, asked] {
      // Counted on every question, even when `yes_from` is 0, because the start of the recording
      // below depends on the count too.
      ++*asked;
      if (*asked >= 3) {
        // A real retry, made while the rerun is running. It comes before the reads, so if it
        // disturbed the failed import they would show it.
        auto retry = retry_failed_import(app_, failed_);
        seen.push_back(
            {rows("SELECT group_concat(id) FROM segment WHERE meetingId = '" + failed_ + "'"),
             fs::exists(folder(failed_) / "audio.mp3"), listed(),
             retry ? "queued" : retry.error().message});
      }
      return yes_from != 0 && *asked >= yes_from;
    };
  }

  // Every question asked during the rerun saw the failed import whole and
  // held: out of the list, where only the rerun stands, and its Retry refused.
  void expect_held_throughout(const std::vector<SeenDuringRerun>& seen,
                              const std::string& rerun_id) {
    // Without this, a probe never asked a third time would leave the loop empty and the check
    // would pass on nothing.
    ASSERT_FALSE(seen.empty());
    for (const auto& s : seen) {
      EXPECT_EQ(s.lines, "kept");
      EXPECT_TRUE(s.audio);
      EXPECT_EQ(s.listed, rerun_id);
      EXPECT_EQ(s.retry, "Failed to retry the import: it is not a failed import");
    }
  }
};

// A rerun that ends without its meeting, whether cancelled or failed, gives
// the failed import back whole, as one whose rerun did not finish.
TEST_F(ImportRerun, ARerunThatDoesNotFinishLeavesTheFailedImportWhole) {
  struct Case {
    const char* what;
    std::vector<float> samples;
    int yes_from;
    ImportOutcome outcome;
  };
  // Question 6 is the fourth one asked per block, so the probe has recorded questions 3 to 6 when
  // it says yes. The silent case is never cancelled; the session itself fails it for lack of
  // speech.
  for (const Case& c : {Case{"cancelled mid-feed", spoken_bursts(3), 6, ImportOutcome::Cancelled},
                        Case{"no speech found", silence(12), 0, ImportOutcome::Failed}}) {
    SCOPED_TRACE(c.what);
    killed_first_run();
    const auto path = wav("board call.wav", c.samples);
    std::vector<SeenDuringRerun> seen;
    const auto ran = run(path, c.samples, std::nullopt, watching(seen, c.yes_from));
    EXPECT_EQ(ran.outcome, c.outcome);
    expect_held_throughout(seen, ran.meeting_id);
    EXPECT_EQ(meeting(ran.meeting_id, "id"), "");
    EXPECT_EQ(meeting(failed_, "state, endedAt"), "failed|NULL");
    EXPECT_EQ(rows("SELECT id FROM segment WHERE meetingId = '" + failed_ + "'"), "kept");
    EXPECT_TRUE(fs::exists(folder(failed_) / "audio.mp3"));
    // Back in the list, so the hold has been lifted.
    EXPECT_EQ(listed(), failed_);
    // The query returns every import note, so this also proves that the rerun's own note is gone.
    // The failed import's note has changed from `new:` to `rerun:` with the path of the file just
    // tried.
    EXPECT_EQ(rows("SELECT k, v FROM sync_state WHERE k LIKE 'import_source:%'"),
              "import_source:" + failed_ + "|rerun:" + path.string());
  }
}

TEST_F(ImportRerun, ARerunReplacesTheFailedImportOnlyOnceItHasFinished) {
  killed_first_run();
  // What a kill right after the row's delete would leave of the note: a mark
  // from which the next start removes the folder.
  exec("CREATE TABLE note_at_delete (v TEXT)");
  // Limited to the failed import's row, and fired within its delete, so it records the note as it
  // stood at that moment. The expected `drop:` mark must therefore be written before the row goes.
  exec("CREATE TRIGGER note_at_delete AFTER DELETE ON meeting WHEN OLD.id = '" + failed_ +
       "' BEGIN INSERT INTO note_at_delete SELECT v FROM sync_state "
       "WHERE k = 'import_source:' || OLD.id; END");
  auto samples = spoken_bursts(2);
  const auto path = wav("board call.wav", samples);

  std::vector<SeenDuringRerun> seen;
  const auto ran = run(path, samples, std::nullopt, watching(seen, 0));
  ASSERT_EQ(ran.outcome, ImportOutcome::Finished);
  expect_held_throughout(seen, ran.meeting_id);
  EXPECT_EQ(meeting(failed_, "id"), "");
  EXPECT_EQ(rows("SELECT count(*) FROM segment WHERE meetingId = '" + failed_ + "'"), "0");
  EXPECT_FALSE(fs::exists(folder(failed_)));
  EXPECT_EQ(rows("SELECT v FROM note_at_delete"), "drop:" + path.string());
  EXPECT_EQ(meeting(ran.meeting_id, "state"), "ended");
  EXPECT_EQ(listed(), ran.meeting_id);
  const auto gone = payloads("meeting:gone");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0], failed_);
  // The `drop:` mark is cleared too once the folder has been removed.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k LIKE 'import_source:%'"), "0");
}

// While the rerun runs, the notes a kill would find: the rerun's own (a
// second kill leaves it to the user) and the hold on the failed import.
TEST_F(ImportRerun, WhileItRunsTheRerunIsNotedAndHoldsTheFailedImport) {
  killed_first_run();
  auto samples = spoken_bursts(2);
  const auto path = wav("board call.wav", samples);
  std::vector<std::string> seen;
  // The probe's query ends with its WHERE clause, so an ORDER BY can be appended. It fixes the
  // order of the two notes: "rerun:" sorts before "rerunning:" because a colon comes before "n".
  const auto ran = run(path, samples, std::nullopt, noting_probe(seen, 0, [this](const char* sql) {
                         return rows(std::string(sql) + " ORDER BY v");
                       }));
  ASSERT_EQ(ran.outcome, ImportOutcome::Finished);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[2],
            "rerun:" + path.string() + ";rerunning:" + ran.meeting_id + ":" + path.string());
}

TEST_F(ImportSession, AWatchRecordingEndsAsAMeetingRecordedOnTheWatch) {
  const CompanionImport watch{.meeting_id = "6b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                              .file_name = "Recording 12.m4a",
                              .recorded_start = 1'700'000'000.0,
                              .watch = true};
  // Short enough to finish without speech, so the test needs no transcript.
  auto samples = silence(5);
  const auto ran = run(wav("upload.wav", samples), samples, std::nullopt, {}, watch);
  ASSERT_EQ(ran.outcome, ImportOutcome::Finished);
  // The companion's data wins over the uploaded file's: the name is "Recording 12.m4a" and not
  // "upload.wav", and the start is the recording time. The kind is "meeting", not "import".
  EXPECT_EQ(meeting(ran.meeting_id, "title, contentKind, recordedOn, startedAt, sourceFilename"),
            "Apple Watch recording|meeting|watch|1700000000.0|Recording 12.m4a");
  const auto started = payloads("import:started");
  ASSERT_EQ(started.size(), 1u);
  // True for the watch as well; only `recordedOn` tells the two devices apart.
  EXPECT_EQ(started[0]["fromPhone"], true);
  EXPECT_EQ(started[0]["title"], "Apple Watch recording");
  expect_released();
}

TEST_F(ImportSession, AWorkerGoneMidFeedFailsTheImportAndDiscardsTheMeeting) {
  // The system lane's inference worker takes its start and three blocks, then ends.
  hooks_.workers.inference_worker =
      [](eng::Pipeline, eng::Lane, std::shared_ptr<eng::TentativeHost>,
         std::shared_ptr<metrics::SessionMetrics>, channel::Sender<eng::QueuedCommit> commit,
         eng::InferenceWorkerOptions) -> Result<eng::InferenceWorker> {
    auto [sender, receiver] = channel::make_bounded<eng::LaneMessage>(eng::kLaneChannelCapacity);
    // Keeps both channel ends alive in the thread until it lets go of them itself.
    struct Held {
      channel::Receiver<eng::LaneMessage> inbox;
      channel::Sender<eng::QueuedCommit> commit;
    };
    auto held = std::make_shared<Held>(Held{std::move(receiver), std::move(commit)});
    VORMA_ASSIGN_OR_RETURN(auto thread,
                           eng::WorkerThread::spawn("sys-infer", [held](eng::WorkerOutcome&) {
                             // Four receives: the start message and three blocks. The loop ends
                             // sooner if the sender closes first.
                             for (int i = 0; i < 4 && held->inbox.recv(); ++i) {
                             }
                             // Released by hand, since the captured pointer may outlive the
                             // thread's work. Dropping the inbox is what makes the session's next
                             // send fail.
                             held->inbox = {};
                             held->commit = {};
                           }));
    return eng::InferenceWorker(std::move(sender), std::move(thread));
  };
  vorma::testing::LogCapture logs;
  auto samples = spoken_bursts(3);
  const auto ran = run(wav("a.wav", samples), samples);
  EXPECT_EQ(ran.outcome, ImportOutcome::Failed);
  EXPECT_EQ(errors(), std::vector<std::string>{"Import stopped unexpectedly."});
  expect_gone(ran.meeting_id);
  expect_released();
  // The user's message is the same as for an exception, so the log line is what shows that the
  // lost worker was the cause.
  EXPECT_TRUE(logs.contains("import: worker exited mid-feed, audio dropped"));
}

TEST_F(ImportSession, AnExceptionReleasesBothSlotsAndTellsTheUser) {
  auto samples = spoken_bursts(1);
  const auto path = wav("a.wav", samples);
  // The exception still reaches the caller, so there is no returned id to compare with, and the
  // checks below look only at slots and events.
  EXPECT_THROW(run(path, samples, std::nullopt, {}, std::nullopt, /*throw_after=*/2),
               std::runtime_error);
  expect_released();
  EXPECT_EQ(errors(), std::vector<std::string>{"Import stopped unexpectedly."});
  const auto stopped = payloads("engine:event", "sessionStopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0]["isImport"], true);
  // Unlike the failures above, this stop does not claim that the meeting was discarded.
  EXPECT_FALSE(stopped[0].contains("discarded"));
}

TEST_F(ImportSession, AGuardDroppedWithoutAFailureOnlyReleasesTheSlots) {
  // Both slots are filled by hand, as a running session would have them, so that the guard has
  // something to release.
  claim("0f9e8d7c-6b5a-4c3d-9e2f-1a0b9c8d7e6f");
  set_active_import(app_, "0f9e8d7c-6b5a-4c3d-9e2f-1a0b9c8d7e6f");
  { ImportSessionGuard guard(app_); }
  expect_released();
  // Leaving the scope normally must tell the page nothing; events belong to the case where an
  // exception passes through.
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ImportSession, AdmissionRefusesWithoutModelsAndForAnUnusableFile) {
  const auto text = dir_.path() / "notes.txt";
  vorma::testing::write_file(text, "not audio");
  auto refused = decode_import_file(
      app_, ImportRequest{.path = text, .companion = std::nullopt, .replaces = {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AdmitError::Kind::Rejected);
  EXPECT_FALSE(session_held());

  // The file is the same unusable one, yet the answer changes, so missing models are reported
  // ahead of a bad file.
  mark_missing(ModelKind::Asr);
  refused = decode_import_file(
      app_, ImportRequest{.path = text, .companion = std::nullopt, .replaces = {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(admit_error_text(refused.error()), admit_error_text(AdmitError::models_not_ready()));
}

TEST_F(ImportSession, ErrorsAndRevealsReachThePage) {
  vorma::testing::LogCapture logs;
  emit_import_error(app_, "Bad file.");
  emit_import_reveal(app_);
  EXPECT_EQ(
      shell_.emitted_text(),
      (std::vector<std::string>{R"(import:error {"message":"Bad file."})", "import:reveal {}"}));
  EXPECT_TRUE(logs.contains("import: error surfaced — Bad file."));
}

} // namespace
} // namespace vorma::app::engine
