/*
 * Runs persist_session_start against the test library's database and a real session registry, with
 * fakes for call detection, the assistant and the speaker matchers. A test writes a meeting row in
 * SQL if it needs one, stages a claim with stage(), calls go() on a fixed clock, then checks the
 * row, the session, the log and the calls the fakes recorded. Staging has to come before go(),
 * because go-live consumes the claim. Table tests reuse one meeting id and one session, so between
 * cases they delete the row and bring the session back to idle.
 */
#include "app/engine/persistence/go_live.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/audio/meeting_folder.h"
#include "app/audio/segment_manifest.h"
#include "app/database/testing/library_fixture.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

// A well-formed version 4 UUID (the third group starts with 4), since go-live swaps an id of
// another shape for a fresh one or refuses it. Log lines show just its first eight characters,
// 4a6f0c2e.
constexpr std::string_view kId = "4a6f0c2e-8b1d-4e3f-9a2b-1c3d5e7f9a0b";
constexpr double kNow = 1'700'000'000; // the go-live instant
// Has no meaning to these tests beyond coming back unchanged as the session's start_stamp.
constexpr std::uint64_t kStamp = 4242;

// The call apps on the microphone, as call detection would report them.
class FakeDetection final : public recording::CallDetectionHooks {
public:
  // Read during go-live, so a test has to set `mask` before it calls go().
  session::AppSet mic_user_app_mask() override { return mask; }
  void update_app_order(session::CallTracking& call,
                        const recording::CallAppCatalogue& apps) override {
    // Counts the call and then lets the base implementation do its normal work, so that the call
    // tracking is not altered by the fake.
    ++app_order_updates;
    CallDetectionHooks::update_app_order(call, apps);
  }
  session::AppSet mask = 0;
  int app_order_updates = 0;
};

// Writes its calls to a list owned by the fixture. FakeSpeakers gets the same list, which is what
// lets a test check the order of calls across the two interfaces.
class FakeAssistant final : public RecordingAssistantHooks {
public:
  explicit FakeAssistant(std::vector<std::string>& calls) : calls_(calls) {}
  void meeting_live(AppHandle&, std::string_view) override { calls_.push_back("meeting_live"); }
  // The two flags go into the recorded text, so a comparison of the list checks the arguments as
  // well as the order.
  void meeting_went_live(AppHandle&, std::string_view, bool on, bool resume) override {
    calls_.push_back(fmt::format("went_live on={} resume={}", on, resume));
  }
  void resolve_agent_profile(AppHandle&) override { calls_.push_back("resolve_profile"); }

private:
  std::vector<std::string>& calls_;
};

class FakeSpeakers final : public RecordingSpeakerWork {
public:
  explicit FakeSpeakers(std::vector<std::string>& calls) : calls_(calls) {}
  void prime_matchers_for_meeting(AppHandle&, std::string_view id) override {
    calls_.push_back("prime " + std::string(id));
  }

private:
  std::vector<std::string>& calls_;
};

class GoLiveTest : public database::testing::LibraryTest {
protected:
  // Members are built in the order they are declared, so shell_ and runtime_ must stay above app_,
  // which is constructed from them.
  GoLiveTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    // Comes first because the lines below use the base fixture's pool_ and dir_.
    LibraryTest::SetUp();
    state_->db = pool_;
    state_->session = std::make_shared<session::SessionRegistry>();
    state_->audio_dir = dir_.path() / "audio";
    use_settings({});
    app_.register_state(state_);
    app_.manage<recording::CallDetectionHooks>(detection_);
    app_.manage<RecordingAssistantHooks>(std::make_shared<FakeAssistant>(calls_));
    app_.manage<RecordingSpeakerWork>(std::make_shared<FakeSpeakers>(calls_));
  }
  // TearDown runs before the destructor, so the runtime stops while the state and the fakes still
  // exist.
  void TearDown() override { runtime_.shutdown(); }

  // Replaces the whole store inside the registered state. A test may therefore call it again after
  // SetUp, as long as it does so before go().
  void use_settings(settings::Settings s) {
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", std::move(s));
  }

  // Puts a claim into the session, as the start of a recording would. begin_if_idle refuses a
  // session that is not idle, so a loop has to reset the session before it stages again. The lock
  // ends with this helper, before go() runs. A failed ASSERT here leaves only the helper, not the
  // calling test.
  void stage(session::StartRequest request, StartOrigin origin = StartOrigin::User) {
    auto session = state_->session->lock_session();
    ASSERT_TRUE(session::begin_if_idle(*session, std::move(request),
                                       to_provenance(CallLink::none(origin))));
  }
  // A claim with no row behind it: go-live inserts one with the source 'manual'.
  static session::StartRequest fresh(std::string id = std::string(kId),
                                     std::optional<std::string> app = std::nullopt) {
    return staged_start(
        MeetingIdentity{MeetingIdentity::Kind::Fresh, std::move(id), "manual", std::move(app)});
  }
  // A claim on a calendar row, which go-live flips from 'scheduled' to 'recording'. Its source
  // 'calendar' matters when that row is gone and a fresh one takes its place.
  static session::StartRequest scheduled(std::string id = std::string(kId),
                                         std::optional<std::string> app = std::nullopt) {
    return staged_start(MeetingIdentity{MeetingIdentity::Kind::Scheduled, std::move(id), "calendar",
                                        std::move(app)});
  }

  // The clock is fixed so that start times and resume offsets can be compared exactly: a row
  // started at kNow - 2700 gives an offset of exactly 2700.
  std::optional<GoLiveRecord> go(bool live = true) {
    return persist_session_start(app_, live, kStamp, GoLiveHooks{.now = [] { return kNow; }});
  }

  // A meeting row: `columns` and `values` are appended to id, startedAt, state.
  void meeting(std::string_view state, double started_at = 100, std::string_view columns = "",
               std::string_view values = "", std::string_view id = kId) {
    // The extra text is pasted into the SQL as it is. Both parts need a leading comma, the same
    // number of entries, and quotes around string values: ", endedAt, stopCause" goes with ", 200,
    // 'user'".
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state{}) VALUES ('{}', {}, '{}'{})",
                     columns, id, started_at, state, values));
  }
  std::string row(std::string_view columns, std::string_view id = kId) {
    // Several columns come back as one string joined by '|', with an SQL NULL shown as NULL, for
    // example "recording|NULL".
    return rows(fmt::format("SELECT {} FROM meeting WHERE id = '{}'", columns, id));
  }
  // Takes the session lock for this one expression, so call it before holding the lock in the
  // test.
  bool claim_staged() { return state_->session->lock_session()->starting_slot.has_value(); }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<FakeDetection> detection_ = std::make_shared<FakeDetection>();
  std::vector<std::string> calls_;
};

// ---- the claim kinds ----------------------------------------------------------------

TEST_F(GoLiveTest, EachClaimKindBecomesTheRecordingRow) {
  struct Case {
    std::string name;
    session::StartRequest claim;
    std::string existing_state; // empty: no row yet
    std::string expected_row;   // state|startedAt|endedAt|stopCause|startCause|detectedApp
    bool flipped;
    bool resume;
    double offset;
  };
  // A start that is no resume takes the go-live instant as startedAt. A resume keeps the old one,
  // 1700000000 - 2700 = 1699997300, and the stored cause 'reminder' although this claim comes from
  // the user. Only the scheduled claim counts as flipped; a row already in 'starting' does not.
  const Case cases[] = {
      {"fresh", fresh(std::string(kId), "Zoom"), "", "recording|1700000000.0|NULL|NULL|user|Zoom",
       false, false, 0},
      {"scheduled", scheduled(std::string(kId), "Teams"), "scheduled",
       "recording|1700000000.0|NULL|NULL|user|Teams", true, false, 0},
      {"starting row", starting_row_start(std::string(kId)), "starting",
       "recording|1700000000.0|NULL|NULL|user|NULL", false, false, 0},
      {"resume of ended", resume_start(std::string(kId)), "ended",
       "recording|1699997300.0|NULL|NULL|reminder|NULL", false, true, 2700},
      {"resume of restarting", resume_start(std::string(kId)), "restarting",
       "recording|1699997300.0|NULL|NULL|reminder|NULL", false, true, 2700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share kId, and the fresh case inserts it, which would break the unique id if an
    // older row were left.
    exec("DELETE FROM meeting");
    // Existing rows carry an endedAt, even the scheduled and starting ones, so the NULL expected
    // below shows that go-live cleared it.
    if (!c.existing_state.empty())
      meeting(c.existing_state, kNow - 2700, ", endedAt, stopCause, startCause",
              c.resume ? ", 1699999000, 'user', 'reminder'" : ", 1699999000, NULL, NULL");
    stage(c.claim);
    {
      // Leftovers of an earlier meeting. They are set after stage(), so the resets checked below
      // are the work of go() and not of begin_if_idle.
      auto session = state_->session->lock_session();
      session->disclosure_armed = false;
      session->silence_nudges = 3;
      session->speech_heard = true;
      session->mic_words = 9;
      session->lock_qualifying_lines = 4;
    }
    // Read after staging, so the difference of one checked below belongs to go-live alone.
    const auto generation = state_->session->lock_session()->generation;

    auto live = go();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->meeting_id, kId);
    EXPECT_EQ(live->started_at, c.resume ? kNow - 2700 : kNow);
    EXPECT_EQ(live->promoted_scheduled, c.flipped);
    EXPECT_EQ(live->is_resume, c.resume);
    EXPECT_EQ(row("state, printf('%.1f', startedAt), endedAt, stopCause, startCause, detectedApp"),
              c.expected_row);

    auto session = state_->session->lock_session();
    EXPECT_FALSE(session->starting_slot);
    EXPECT_FALSE(session->start_provenance);
    EXPECT_EQ(session->meeting_id, std::string(kId));
    EXPECT_EQ(session->generation, generation + 1);
    // Equal generations tie the call tracking to this recording. The import test expects them to
    // differ.
    EXPECT_EQ(session->tracking_generation, session->generation);
    // The go-live instant minus the stored start: 1700000000 - 1699997300 = 2700 seconds for a
    // resume, 0 for a new start.
    EXPECT_EQ(session->meeting_offset, c.offset);
    EXPECT_EQ(session->start_stamp, kStamp);
    // The silence clock starts at go-live, in milliseconds: kNow times 1000.
    EXPECT_EQ(session->last_speech_ms, std::int64_t{1'700'000'000'000});
    EXPECT_EQ(session->silence_nudges, 0u);
    EXPECT_FALSE(session->speech_heard);
    EXPECT_EQ(session->mic_words, 0u);
    EXPECT_EQ(session->lock_qualifying_lines, 0u);
    // A resume leaves the disclosure reminder as it was.
    EXPECT_EQ(session->disclosure_armed, !c.resume);
    EXPECT_EQ(session->call.resumed, c.resume);
    // Without this the session stays live and the next stage() fails.
    session::reset_session_state(*session);
  }
}

TEST_F(GoLiveTest, NothingStagedAnswersNothing) {
  // No claim means no work at all: no row is inserted and no neighbour is called.
  EXPECT_FALSE(go());
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "0");
}

TEST_F(GoLiveTest, ScheduledRowGoneRecordsIntoAFreshRowWithTheClaimsSource) {
  // The row exists but has left 'scheduled', so the flip finds nothing to change. The recording
  // goes on in a new row, and the ended meeting must stay as it is.
  meeting("ended");
  stage(scheduled());
  vorma::testing::LogCapture logs;
  auto live = go();
  ASSERT_TRUE(live);
  EXPECT_NE(live->meeting_id, kId);
  EXPECT_FALSE(live->promoted_scheduled);
  EXPECT_TRUE(logs.contains("Scheduled meeting 4a6f0c2e no longer scheduled at go-live — "
                            "recording into fresh row " +
                            live->meeting_id.substr(0, 8)));
  // The new row takes its source from the claim, 'calendar', and not the 'manual' of a fresh
  // start.
  EXPECT_EQ(row("state", live->meeting_id) + " " + row("source", live->meeting_id),
            "recording calendar");
  EXPECT_EQ(row("state"), "ended");
}

TEST_F(GoLiveTest, AStagedIdThatIsNoUuidRecordsIntoAFreshRow) {
  // These three kinds of claim fall back to a new row when the id is unusable. A resume cannot, as
  // it needs its old meeting; it fails instead, as the failure table below shows.
  for (const auto& claim : {fresh("../x"), scheduled("../x"), starting_row_start("../x")}) {
    exec("DELETE FROM meeting");
    // A row in the state the claim expects is present under the bad id, so it is the id check, not
    // a missing row, that leads to the fresh one.
    meeting(claim.kind == 1 ? "scheduled" : "starting", 100, "", "", "../x");
    stage(claim);
    vorma::testing::LogCapture logs;
    auto live = go();
    ASSERT_TRUE(live);
    EXPECT_TRUE(is_uuid_v4(live->meeting_id));
    EXPECT_TRUE(logs.contains("Meeting id ../x is not a UUID v4 — recording into fresh row"));
    EXPECT_EQ(row("state", live->meeting_id), "recording");
    session::reset_session_state(*state_->session->lock_session());
  }
}

// ---- failures -------------------------------------------------------------------------

TEST_F(GoLiveTest, AFailedDatabaseStepChangesNoRowAndClearsTheClaim) {
  // `setup` runs after the meeting row is inserted because its rows refer to that meeting.
  // `columns` and `values` extend the row itself and follow the rules of meeting().
  struct Case {
    std::string name;
    std::string setup; // SQL after the meeting row
    std::string existing_state;
    std::string columns, values;
    session::StartRequest claim;
    std::string error;
  };
  const std::string id(kId);
  // One message covers an import, another content kind and a wrong state, so the log does not tell
  // which of them stopped the resume.
  const std::string not_resumable =
      fmt::format("Meeting {} not found, not in 'ended'/'restarting' state, or is filed as an "
                  "import",
                  id);
  // The first six cases fail on the id or the state of the row. The last two use a trigger to make
  // a side step abort. The invitee pin depends on the start cause stored in the row, so the flip
  // has been written by then, and an unchanged row shows that the transaction was rolled back.
  const Case cases[] = {
      {"starting row reaped", "", "ended", "", "", starting_row_start(id),
       fmt::format("Starting meeting {} was not in 'starting' at go-live (reaped?)", id)},
      {"resume of an import", "", "ended", ", source", ", 'imported'", resume_start(id),
       not_resumable},
      {"resume of another content kind", "", "ended", ", contentKind", ", 'memo'", resume_start(id),
       not_resumable},
      {"resume of a live meeting", "", "recording", "", "", resume_start(id), not_resumable},
      {"resume of an unsafe id", "", "ended", "", "", resume_start("../x"),
       "Refusing to resume meeting ../x: its id is not a UUID v4"},
      {"fresh row whose id exists", "", "ended", "", "", fresh(id),
       "Failed to insert meeting: UNIQUE constraint failed: meeting.id"},
      {"resume whose sync readiness cannot be cleared",
       "INSERT INTO sync_ready (meetingId, at) VALUES ('" + id +
           "', 1); CREATE TRIGGER no_clear BEFORE DELETE ON sync_ready "
           "BEGIN SELECT RAISE(ABORT, 'kept'); END;",
       "ended", "", "", resume_start(id),
       fmt::format("Failed to clear sync readiness of {}: kept", id)},
      {"flip whose invitee pin fails",
       "INSERT INTO speaker (id, label) VALUES ('bob', 'Bob'); "
       "INSERT INTO speaker_email (speakerId, email, source, createdAt) "
       "VALUES ('bob', 'bob@x.org', 'calendar', 1); "
       "INSERT INTO meeting_attendee (meetingId, email, responseStatus, createdAt) VALUES ('" +
           id +
           "', 'bob@x.org', 'accepted', 1); "
           "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('" +
           id +
           "', 'bob', 1); "
           "CREATE TRIGGER no_pin BEFORE UPDATE ON meeting_participant "
           "BEGIN SELECT RAISE(ABORT, 'pinned'); END;",
       "scheduled", "", "", scheduled(id), "Failed to pin in-person invitees to mic: pinned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The triggers have to go first: no_clear would abort the DELETE on sync_ready that follows.
    exec("DROP TRIGGER IF EXISTS no_clear; DROP TRIGGER IF EXISTS no_pin; DELETE FROM sync_ready; "
         "DELETE FROM meeting; DELETE FROM speaker WHERE id = 'bob'");
    // endedAt is 200 in each case, so a resume or flip that was only partly undone would show up
    // in the comparison.
    meeting(c.existing_state, 100, ", endedAt" + c.columns, ", 200" + c.values);
    exec(c.setup);
    // Whole rows are compared, so a change in any column is noticed, not just one in the state.
    const std::string before = rows("SELECT * FROM meeting");
    const std::string participants = rows("SELECT * FROM meeting_participant");
    stage(c.claim);
    const auto generation = state_->session->lock_session()->generation;
    calls_.clear();

    vorma::testing::LogCapture logs;
    EXPECT_FALSE(go());
    EXPECT_TRUE(logs.contains("Failed to commit meeting identity at go-live: " + c.error));
    EXPECT_EQ(rows("SELECT * FROM meeting"), before);
    EXPECT_EQ(rows("SELECT * FROM meeting_participant"), participants);
    // The loop never resets the session. The next stage() succeeds only because a failed go-live
    // gives up its claim.
    EXPECT_FALSE(claim_staged());
    auto session = state_->session->lock_session();
    EXPECT_FALSE(session->meeting_id);
    // The session did not move to a new recording, so work tied to the current generation stays
    // valid.
    EXPECT_EQ(session->generation, generation);
    EXPECT_TRUE(calls_.empty());
  }
}

// ---- start causes ---------------------------------------------------------------------

TEST_F(GoLiveTest, TheOriginGivesTheStoredStartCause) {
  struct Case {
    StartOrigin origin;
    bool live;
    std::string cause;
  };
  // The last case repeats the User origin with live=false: an import stores no cause whatever its
  // origin. Recovery has no cause even when live.
  const Case cases[] = {
      {StartOrigin::Passive, true, "callDetected"},
      {StartOrigin::OfferedCall, true, "callDetected"},
      {StartOrigin::OfferedReminder, true, "reminder"},
      {StartOrigin::User, true, "user"},
      {StartOrigin::UserJoin, true, "user"},
      {StartOrigin::Recovery, true, "NULL"},
      {StartOrigin::User, false, "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} live={}", origin_name(c.origin), c.live));
    exec("DELETE FROM meeting");
    stage(fresh(), c.origin);
    ASSERT_TRUE(go(c.live));
    EXPECT_EQ(row("startCause"), c.cause);
    session::reset_session_state(*state_->session->lock_session());
  }
}

TEST_F(GoLiveTest, AScheduledRowKeepsItsFirstCauseAndDetectedApp) {
  // Go-live fills these columns only when they are NULL. Here 'reminder' and 'Zoom' are already
  // set, so the user's start and the claim's "Teams" do not replace them. The scheduled case of
  // the first test shows the NULL side.
  meeting("scheduled", 100, ", startCause, detectedApp", ", 'reminder', 'Zoom'");
  stage(scheduled(std::string(kId), "Teams"), StartOrigin::User);
  ASSERT_TRUE(go());
  EXPECT_EQ(row("state, startCause, detectedApp"), "recording|reminder|Zoom");
}

// ---- channel locks ----------------------------------------------------------------------

TEST_F(GoLiveTest, TheMicChannelLocksByAssumeMeOnMicOriginAndMicUsers) {
  using settings::AssumeMeOnMic;
  struct Case {
    AssumeMeOnMic rule;
    StartOrigin origin;
    session::AppSet mask;
    bool locked;
  };
  // Off and Unknown do not lock, even for an offered call with an app on the microphone. OnCalls
  // needs one sign of a call: a non-zero mask, or the origin OfferedCall or Passive. Always needs
  // none, so even a Recovery start locks.
  const Case cases[] = {
      {AssumeMeOnMic::Off, StartOrigin::OfferedCall, 1, false},
      {AssumeMeOnMic::Unknown, StartOrigin::OfferedCall, 1, false},
      {AssumeMeOnMic::OnCalls, StartOrigin::User, 0, false},
      {AssumeMeOnMic::OnCalls, StartOrigin::Recovery, 0, false},
      {AssumeMeOnMic::OnCalls, StartOrigin::User, 1, true},
      {AssumeMeOnMic::OnCalls, StartOrigin::OfferedCall, 0, true},
      {AssumeMeOnMic::OnCalls, StartOrigin::Passive, 0, true},
      {AssumeMeOnMic::Always, StartOrigin::User, 0, true},
      {AssumeMeOnMic::Always, StartOrigin::Recovery, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        fmt::format("{} {} mask={}", settings::to_string(c.rule), origin_name(c.origin), c.mask));
    exec("DELETE FROM meeting");
    settings::Settings s;
    s.assume_me_on_mic = c.rule;
    use_settings(s);
    detection_->mask = c.mask;
    stage(fresh(), c.origin);
    // Taken after staging, so the difference below counts only what go-live emits: one event for a
    // lock, none without.
    const auto emitted = shell_.emitted().size();
    vorma::testing::LogCapture logs;
    ASSERT_TRUE(go());
    EXPECT_EQ(row("micLocked, systemLocked"), c.locked ? "1|0" : "0|0");
    EXPECT_EQ(logs.contains(fmt::format(
                  "mic_lock: auto-locked mic channel for meeting 4a6f0c2e (known_app_on_mic: {}, "
                  "origin {})",
                  c.mask != 0, origin_name(c.origin))),
              c.locked);
    // This line explains a lock that OnCalls declined. Off and Unknown leave the channel unlocked
    // without logging it.
    EXPECT_EQ(logs.contains(fmt::format("mic_lock: not a call at start for meeting 4a6f0c2e "
                                        "(origin {}, no known app on the mic)",
                                        origin_name(c.origin))),
              c.rule == AssumeMeOnMic::OnCalls && !c.locked);
    EXPECT_EQ(shell_.emitted().size() - emitted, c.locked ? 1u : 0u);
    session::reset_session_state(*state_->session->lock_session());
  }
}

TEST_F(GoLiveTest, AResumeOrAnImportLocksNoChannel) {
  settings::Settings s;
  // With Always a fresh start would lock, as the table above shows, so a 0 here comes from the
  // start being a resume or an import.
  s.assume_me_on_mic = settings::AssumeMeOnMic::Always;
  use_settings(s);
  meeting("ended", kNow - 60);
  stage(resume_start(std::string(kId)));
  ASSERT_TRUE(go());
  EXPECT_EQ(row("micLocked"), "0");

  // The import inserts a row under the same id, so the resumed one has to be gone first.
  exec("DELETE FROM meeting");
  session::reset_session_state(*state_->session->lock_session());
  stage(session::StartRequest::for_import(std::string(kId)));
  auto live = go(/*live=*/false);
  ASSERT_TRUE(live);
  EXPECT_EQ(row("micLocked, source, startCause"), "0|imported|NULL");
  // An import follows no call.
  auto session = state_->session->lock_session();
  EXPECT_NE(session->tracking_generation, session->generation);
}

TEST_F(GoLiveTest, AFlippedMeetingLocksItsSystemChannelWhenTheRosterIsSmallEnough) {
  struct Case {
    int roster;
    bool flipped;
    bool locked;
  };
  // The limit is 2. A roster of 2 locks and 3 does not, and an empty roster does not lock either,
  // although 0 is below the limit. The last case has a fitting roster but a 'starting' row, which
  // is not a flip.
  const Case cases[] = {{0, true, false}, {2, true, true}, {3, true, false}, {2, false, false}};
  settings::Settings s;
  s.auto_lock_system_max_participants = 2;
  use_settings(s);
  // Speakers do not belong to a meeting, so one insert serves all the cases; each case links the
  // first `roster` of them.
  exec("INSERT INTO speaker (id, label) VALUES ('s0', 'A'), ('s1', 'B'), ('s2', 'C')");
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("roster {} flipped {}", c.roster, c.flipped));
    exec("DELETE FROM meeting");
    if (c.flipped) meeting("scheduled");
    if (!c.flipped) meeting("starting");
    // The rows already have a channel, so the in-person pin, which takes only rows without one,
    // leaves them alone.
    for (int i = 0; i < c.roster; ++i)
      exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                       "VALUES ('{}', 's{}', 1, 'system')",
                       kId, i));
    stage(c.flipped ? scheduled() : starting_row_start(std::string(kId)));
    vorma::testing::LogCapture logs;
    ASSERT_TRUE(go());
    EXPECT_EQ(row("systemLocked"), c.locked ? "1" : "0");
    EXPECT_EQ(logs.contains("system_lock: auto-locked system channel (roster within 2) for "
                            "meeting 4a6f0c2e"),
              c.locked);
    session::reset_session_state(*state_->session->lock_session());
  }
}

// ---- resume offset --------------------------------------------------------------------------

TEST_F(GoLiveTest, AResumeWritesItsOffsetIntoTheMeetingFolder) {
  // Started at 10:00, resumed at 10:45.
  meeting("ended", kNow - 2700, ", startCause, stopCause, userLinkedAt, endApp",
          ", 'reminder', 'user', 5, 'Zoom'");
  // Marks the meeting as ready to sync. The resume has to remove the mark, as the recording is
  // about to grow again.
  exec(fmt::format("INSERT INTO sync_ready (meetingId, at) VALUES ('{}', 1)", kId));
  stage(resume_start(std::string(kId)));
  vorma::testing::LogCapture logs;
  auto live = go();
  ASSERT_TRUE(live);
  EXPECT_EQ(state_->session->lock_session()->meeting_offset, 2700);
  const auto folder = audio::meeting_audio_folder(state_->audio_dir, kId);
  ASSERT_TRUE(folder);
  // The offset is kept twice: in the session, and in the meeting's audio folder, where it can be
  // read without the session.
  EXPECT_EQ(audio::read_pending_offset(*folder), 2700);
  // A resume clears what described the previous end (stopCause, userLinkedAt, endApp) but keeps
  // startCause, which belongs to the first start.
  EXPECT_EQ(row("state, startCause, stopCause, userLinkedAt, endApp"),
            "recording|reminder|NULL|NULL|NULL");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_ready"), "0");
  // The time logged is the meeting's original start, not the instant of the resume.
  EXPECT_TRUE(logs.contains("Session live: meeting 4a6f0c2e at 1699997300 (resume: true, "
                            "offset: 2700s) origin=User link=none"));
}

TEST_F(GoLiveTest, AFreshStartWritesNoPendingOffset) {
  stage(fresh());
  ASSERT_TRUE(go());
  // With an offset of 0 the file is not written at all, rather than written with a zero.
  EXPECT_FALSE(audio::path_present(*audio::meeting_audio_folder(state_->audio_dir, kId) /
                                   audio::kPendingOffsetFile));
}

// ---- in-person invitees -------------------------------------------------------------------

TEST_F(GoLiveTest, InPersonInviteesOfAFlippedMeetingArePinnedToTheMic) {
  // The defaults describe an invitee who is pinned, and a case changes only what it is about.
  // `channel` is SQL text and needs its own quotes, while `expected` is the text read back:
  // "'system'" against "system".
  struct Case {
    std::string name;
    std::string meeting_columns{}, meeting_values{};
    StartOrigin origin = StartOrigin::User;
    std::optional<std::string> detected_app{};
    std::string attendee_email = "bob@x.org";
    std::string response = "accepted";
    int is_self = 0;
    int is_user = 0;
    std::string channel = "NULL";
    std::string expected;
  };
  const Case cases[] = {
      {.name = "in a room", .expected = "mic"},
      {.name = "from a reminder", .origin = StartOrigin::OfferedReminder, .expected = "mic"},
      {.name = "e-mail trimmed and lower-cased",
       .attendee_email = "  Bob@X.org ",
       .expected = "mic"},
      {.name = "e-mail trimmed of any white space",
       .attendee_email = "\tBob@X.org\u00a0",
       .expected = "mic"},
      {.name = "meeting link",
       .meeting_columns = ", meetingUrl",
       .meeting_values = ", 'https://meet.example/abc'",
       .expected = "NULL"},
      {.name = "conferencing provider",
       .meeting_columns = ", conferencingProviders",
       .meeting_values = ", 'teams'",
       .expected = "NULL"},
      {.name = "detected app", .detected_app = "Zoom", .expected = "NULL"},
      {.name = "detected call", .origin = StartOrigin::OfferedCall, .expected = "NULL"},
      {.name = "no start cause", .origin = StartOrigin::Recovery, .expected = "NULL"},
      {.name = "declined", .response = "declined", .expected = "NULL"},
      {.name = "the user's attendee row", .is_self = 1, .expected = "NULL"},
      {.name = "the user's speaker", .is_user = 1, .expected = "NULL"},
      {.name = "someone else's e-mail", .attendee_email = "carol@x.org", .expected = "NULL"},
      {.name = "channel already set", .channel = "'system'", .expected = "system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any speaker marked as the user is removed as well, so in the is_user case Bob is the only
    // one.
    exec("DELETE FROM meeting; DELETE FROM speaker WHERE id = 'bob'; DELETE FROM speaker WHERE "
         "isUser = 1");
    meeting("scheduled", 100, c.meeting_columns, c.meeting_values);
    // The attendee and the participant are separate rows with no direct link. They meet only
    // through the speaker's e-mail, which is why a different attendee address leaves the channel
    // NULL.
    exec(fmt::format(
        "INSERT INTO speaker (id, label, isUser) VALUES ('bob', 'Bob', {0}); "
        "INSERT INTO speaker_email (speakerId, email, source, createdAt) "
        "VALUES ('bob', 'bob@x.org', 'calendar', 1); "
        "INSERT INTO meeting_attendee (meetingId, email, responseStatus, isSelf, createdAt) "
        "VALUES ('{1}', '{2}', '{3}', {4}, 1); "
        "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
        "VALUES ('{1}', 'bob', 1, {5})",
        c.is_user, kId, c.attendee_email, c.response, c.is_self, c.channel));
    stage(scheduled(std::string(kId), c.detected_app), c.origin);
    ASSERT_TRUE(go());
    EXPECT_EQ(rows("SELECT channel FROM meeting_participant WHERE speakerId = 'bob'"), c.expected);
    session::reset_session_state(*state_->session->lock_session());
  }
}

// ---- the neighbours --------------------------------------------------------------------

TEST_F(GoLiveTest, TheAssistantHearsOfTheMeetingThenTheMatchersArePrimed) {
  struct Case {
    std::string name;
    std::string workspace; // SQL value
    bool live;
    std::vector<std::string> calls;
    std::optional<std::string> choice;
  };
  const std::string prime = "prime " + std::string(kId);
  // A NULL workspace leaves the assistant on; only the stored choice 'none' turns it off, and it
  // is still told that the meeting went live. An import skips meeting_live but gets the other
  // calls. The matchers are primed last in each case.
  const Case cases[] = {
      {"assistant on",
       "'ws-1'",
       true,
       {"meeting_live", "went_live on=true resume=false", "resolve_profile", prime},
       "ws-1"},
      {"no workspace",
       "NULL",
       true,
       {"meeting_live", "went_live on=true resume=false", "resolve_profile", prime},
       std::nullopt},
      {"assistant off",
       "'none'",
       true,
       {"meeting_live", "went_live on=false resume=false", "resolve_profile", prime},
       "none"},
      {"an import",
       "NULL",
       false,
       {"went_live on=true resume=false", "resolve_profile", prime},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM meeting");
    meeting("starting", 100, ", agentWorkspaceId", ", " + c.workspace);
    stage(starting_row_start(std::string(kId)));
    // The list is shared by the whole test, so calls from the case before would otherwise be
    // compared too.
    calls_.clear();
    ASSERT_TRUE(go(c.live));
    EXPECT_EQ(calls_, c.calls);
    auto session = state_->session->lock_session();
    EXPECT_EQ(session->last_meeting_id, std::string(kId));
    EXPECT_EQ(session->agent_workspace_choice, c.choice);
    session::reset_session_state(*session);
  }
}

TEST_F(GoLiveTest, TheMicUsersStartTheCallTracking) {
  // Two apps hold the microphone at go-live. Their bits must come back as the indices 2 and 5, in
  // that order.
  detection_->mask = session::app_bit(2) | session::app_bit(5);
  stage(fresh(), StartOrigin::OfferedCall);
  ASSERT_TRUE(go());
  EXPECT_EQ(detection_->app_order_updates, 1);
  auto session = state_->session->lock_session();
  EXPECT_EQ(std::vector<session::AppIndex>(session->call.on_mic.apps().begin(),
                                           session->call.on_mic.apps().end()),
            (std::vector<session::AppIndex>{2, 5}));
  // The tracking uses the same clock as the meeting row, in seconds, so both start at the same
  // instant.
  EXPECT_EQ(session->call.live_since, kNow);
  // The origin is stored as its plain number, so the order of StartOrigin's values matters to
  // whatever reads start_kind.
  EXPECT_EQ(session->call.start_kind, static_cast<std::uint8_t>(StartOrigin::OfferedCall));
}

} // namespace
} // namespace vorma::app::engine
