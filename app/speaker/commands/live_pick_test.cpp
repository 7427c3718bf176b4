/*
 * Drives the live-pick functions through the fixture's library and recording shell, and checks
 * what each leaves behind: held taps and picks, segment rows and emitted events. Tests seed recent
 * lines, taps and the session clock, call one function, then read the result back through the
 * helpers of the fixture class. The held data sits behind the live-picks lock, so the helpers copy
 * values out instead of returning references. A move at the stop is announced by a task of its
 * own, so those tests drain the runtime before looking at events. The shell keeps events for the
 * whole test; table-driven cases therefore remember a count first and compare only what came
 * later.
 */
#include "app/speaker/commands/live_pick.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/frame/testing/runtime_drain.h"
#include "app/speaker/app_live_speaker_services.h"
#include "app/speaker/commands/reassign.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/testing/participant_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::commands {
namespace {

using testing::rematch::kMeeting;

// Stamps count 100 ns units, so one second is 10,000,000 of them and 12 * kTicksPerSecond +
// 5'000'000 is a reading of 12.5 s.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// A start stamp no reading reaches: the clock then stands at the offset.
constexpr std::uint64_t kNeverStarted = std::numeric_limits<std::uint64_t>::max();

// Each helper that takes the session or live-picks lock gives it up before returning, so the
// command called next can take the lock itself.
class LivePickCommands : public testing::participants::ParticipantLibrary {
protected:
  // A live session whose clock reads exactly `at` meeting seconds.
  void live_at(double at) {
    // The session must be live before its stamp and offset are set, so that these values are the
    // ones left standing. With the start at the largest stamp no time counts as elapsed, and
    // live_at(25.0) makes the clock read exactly 25.0 however long the test takes.
    go_live(kMeeting);
    auto session = state_->session->lock_session();
    session->start_stamp = kNeverStarted;
    session->meeting_offset = at;
  }
  void recent(std::string_view source, std::string_view segment, bool pickable) {
    // The lock is a temporary that lives to the end of the statement, so it covers both the map
    // access and the push. The line's own time is fixed at 1.0, away from the clock values of the
    // tests, so a moment wrongly taken from the line would show up as 1.0.
    state_->live_picks->lock()->recent_lines[std::string(source)].push_back(
        RecentLine{std::string(segment), 1.0, pickable});
  }
  CommandResult tap(std::string_view segment) {
    // Going through the command, not the map, also covers the parsing of `segmentId`.
    return call("db_note_segment_tap", Json{{"segmentId", segment}}, db_note_segment_tap_command);
  }
  std::optional<double> tap_of(std::string_view segment) {
    // The iterator is valid only while the lock is held, so the value is copied into the result
    // before `held` goes out of scope.
    auto held = state_->live_picks->lock();
    auto it = held->taps.find(segment);
    return it == held->taps.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<LivePick> pick_of(std::string_view segment) {
    auto held = state_->live_picks->lock();
    auto it = held->picks.find(segment);
    return it == held->picks.end() ? std::nullopt : std::optional(it->second);
  }
  // A stored line on the fixture meeting, then its attribution columns as given.
  void stored(std::string_view id, std::string_view columns = "") {
    // Without columns the line stays unassigned. The columns are pasted into the UPDATE as SQL
    // text, which lets a case set several at once or write NULL.
    store_line({.id = std::string(id)});
    if (!columns.empty()) exec(fmt::format("UPDATE segment SET {} WHERE id = '{}'", columns, id));
  }
  // Each event emitted from the `from`-th on, as "<event> <payload>".
  std::vector<std::string> emitted_since(std::size_t from) const {
    // `from` must be a count taken earlier in the same test; a larger one would put the first
    // iterator past the end. With 3 events before and 5 now, the last 2 come back.
    const auto all = shell_.emitted_text();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  std::string attribution(std::string_view id) {
    // The row comes back with its columns joined by bars, as in "ana|1|manual" for a manual choice
    // of Ana.
    return rows(fmt::format("SELECT speakerId, manualAssignment, assignmentKind FROM segment "
                            "WHERE id = '{}'",
                            id));
  }
};

// ---- the store and the clock ------------------------------------------------------

TEST_F(LivePickCommands, FindsARecentLineOfAnySourceOrNone) {
  recent("microphone", "m1", false);
  recent("system", "s1", true);
  // The search takes the map itself and not the state, so the caller has to hold the lock around
  // it. The two lines sit under different sources, and m1 is found although it is not pickable:
  // the flag is returned to the caller and does not filter the search.
  auto held = state_->live_picks->lock();
  EXPECT_EQ(find_recent_line(held->recent_lines, "s1"), (RecentLine{"s1", 1.0, true}));
  EXPECT_EQ(find_recent_line(held->recent_lines, "m1"), (RecentLine{"m1", 1.0, false}));
  EXPECT_EQ(find_recent_line(held->recent_lines, "gone"), std::nullopt);
}

TEST_F(LivePickCommands, TheClockRunsFromTheSessionStartPlusItsOffset) {
  struct Case {
    const char* name;
    bool live;
    std::uint64_t start;
    std::uint64_t now;
    double offset;
    std::optional<double> want;
  };
  // The fresh session gives 12.5 - 2 + 0 = 10.5 and the resumed one 12 - 2 + 300 = 310. In the
  // last case the reading lies 6 s before the start; stamps are unsigned, so a plain subtraction
  // would wrap to a huge time. Elapsed time has to count as zero there, which leaves the offset,
  // 42.
  const Case cases[] = {
      {"no recording", false, 0, 5 * kTicksPerSecond, 0, std::nullopt},
      {"fresh session", true, 2 * kTicksPerSecond, 12 * kTicksPerSecond + 5'000'000, 0, 10.5},
      {"resumed meeting", true, 2 * kTicksPerSecond, 12 * kTicksPerSecond, 300, 310},
      {"reading before the start", true, 9 * kTicksPerSecond, 3 * kTicksPerSecond, 42, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope ends the session lock before the clock is read.
      auto session = state_->session->lock_session();
      session->meeting_id = c.live ? std::optional<std::string>(kMeeting) : std::nullopt;
      session->start_stamp = c.start;
      session->meeting_offset = c.offset;
    }
    EXPECT_EQ(live_session_clock(*state_, c.now), c.want);
  }
  // A state without a session object must give nothing too, just like a session without a meeting.
  // This stays last because the cases above reach through the session pointer.
  state_->session.reset();
  EXPECT_EQ(live_session_clock(*state_), std::nullopt);
}

TEST_F(LivePickCommands, ATapIsKeptOnlyForAPickableRecentLineOfALiveSession) {
  struct Case {
    const char* name;
    bool live;
    std::optional<bool> recent_pickable; // none: not among the recent lines
    std::optional<double> want;
  };
  // An earlier tap at 7.0 is present in every case. During a session a tap either replaces it with
  // the clock's 25.0 or, when the line is not pickable or not recent, removes it, so a stale time
  // cannot make a later pick count as tapped. Without a session the command succeeds and changes
  // nothing.
  const Case cases[] = {
      {"pickable recent line", true, true, 25.0},
      {"recent but not pickable", true, false, std::nullopt},
      {"not a recent line", true, std::nullopt, std::nullopt},
      {"no recording", false, true, 7.0}, // the earlier tap stays untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one state, so held data and the session's meeting are cleared first; otherwise
    // the case without a recording would inherit the live session of the case before it.
    state_->live_picks->lock()->clear();
    state_->session->lock_session()->meeting_id.reset();
    if (c.recent_pickable) recent("system", "s1", *c.recent_pickable);
    state_->live_picks->lock()->taps["s1"] = 7.0; // an earlier tap
    if (c.live) live_at(25.0);
    auto done = tap("s1");
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(done->is_null());
    EXPECT_EQ(tap_of("s1"), c.want);
  }
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(LivePickCommands, ASecondTapKeepsOnlyTheLaterTime) {
  recent("system", "s1", true);
  live_at(10.0);
  ASSERT_TRUE(tap("s1"));
  // Moving the offset moves the clock, so the second tap happens at 14.5 and must overwrite the
  // 10.0.
  live_at(14.5);
  ASSERT_TRUE(tap("s1"));
  EXPECT_EQ(tap_of("s1"), 14.5);
  // A missing `segmentId` is an error, unlike a tap on an unknown line, which is answered with
  // null.
  EXPECT_FALSE(call("db_note_segment_tap", Json::object(), db_note_segment_tap_command));
}

TEST_F(LivePickCommands, APickTakesTheTapOrTheRecentLineAsItsMoment) {
  struct Case {
    const char* name;
    std::optional<bool> recent_pickable;
    std::optional<double> tap;
    LivePick want;
  };
  // A held tap decides alone: the pick is pickable at 12.0 even if the recent line says otherwise.
  // Without a tap the moment is `now`, 30.0, and the recent line only decides whether the pick is
  // pickable. An unknown line still gets its pick, marked as not pickable.
  const Case cases[] = {
      {"tapped", std::nullopt, 12.0, {true, 12.0, "ana"}},
      {"tapped, recent but not pickable", false, 12.0, {true, 12.0, "ana"}},
      {"recent pickable line", true, std::nullopt, {true, 30.0, "ana"}},
      {"recent line not pickable", false, std::nullopt, {false, 30.0, "ana"}},
      {"unknown line", std::nullopt, std::nullopt, {false, 30.0, "ana"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_->live_picks->lock()->clear();
    if (c.recent_pickable) recent("system", "s1", *c.recent_pickable);
    if (c.tap) state_->live_picks->lock()->taps["s1"] = *c.tap;
    // The earlier pick differs from the wanted one in speaker and time, so a pick that was merged
    // or kept instead of replaced would fail the comparison.
    state_->live_picks->lock()->picks["s1"] = LivePick{false, 1.0, "bo"}; // replaced
    record_live_pick(*state_, "s1", "ana", 30.0);
    EXPECT_EQ(pick_of("s1"), c.want);
    // Recording a pick uses up the tap; a second pick of the same line must not be dated by the
    // first palette opening.
    EXPECT_EQ(tap_of("s1"), std::nullopt);
  }
}

TEST_F(LivePickCommands, DuringARecordingOnlyAPickOfALineNotYetStoredWaits) {
  live_at(20.0);
  recent("system", "live-1", true);
  // live-1 is among the recent lines but has no row yet. The reassign command therefore holds the
  // pick, shows it with one provisional batch and leaves `db:invalidated` out, since the database
  // has not changed.
  auto waits =
      call("db_reassign_segment_speaker", Json{{"segmentId", "live-1"}, {"speakerId", "ana"}},
           db_reassign_segment_speaker_command);
  ASSERT_TRUE(waits) << waits.error().message;
  EXPECT_TRUE(waits->is_null());
  EXPECT_EQ(pick_of("live-1"), (LivePick{true, 20.0, "ana"}));
  EXPECT_EQ(events("speaker:batch_assigned").size(), 1u);
  EXPECT_EQ(events("db:invalidated").size(), 0u);

  // s1 has a row, so the same command writes it at once although the recording still runs, and no
  // pick is held for it.
  stored("s1");
  auto moved = call("db_reassign_segment_speaker", Json{{"segmentId", "s1"}, {"speakerId", "ana"}},
                    db_reassign_segment_speaker_command);
  ASSERT_TRUE(moved) << moved.error().message;
  app::testing::drain(runtime_);
  EXPECT_EQ(pick_of("s1"), std::nullopt);
  EXPECT_EQ(attribution("s1"), "ana|1|manual");
}

// ---- announcements ----------------------------------------------------------------

TEST_F(LivePickCommands, AProvisionalPickIsOneManualBatchAndWritesNothing) {
  emit_provisional_pick(app_, pool(), "live-1", "ana");
  // No speaker row exists for "nobody", so the label is null and the colour falls back to the
  // default derived from the id. Ana's colour 4 and label come from her row.
  emit_provisional_pick(app_, pool(), "live-2", "nobody");
  EXPECT_EQ(
      shell_.emitted_text(),
      (std::vector<std::string>{
          R"(speaker:batch_assigned {"assignments":[{"assignmentKind":"manual",)"
          R"("confidence":null,"manualAssignment":true,"runnerUp":null,"segmentId":"live-1",)"
          R"("speakerColor":4,"speakerId":"ana","speakerLabel":"L-ana"}],"unassignments":[]})",
          fmt::format(R"(speaker:batch_assigned {{"assignments":[{{"assignmentKind":"manual",)"
                      R"("confidence":null,"manualAssignment":true,"runnerUp":null,)"
                      R"("segmentId":"live-2","speakerColor":{},"speakerId":"nobody",)"
                      R"("speakerLabel":null}}],"unassignments":[]}})",
                      store::default_speaker_color("nobody")),
      }));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM segment"), "0");
}

TEST_F(LivePickCommands, AResyncAnnouncesTheLineAsStored) {
  struct Case {
    const char* name;
    std::string columns;
    std::vector<std::string> want;
  };
  // The runner-up depends on its speaker id alone: with an id and no margin it is sent with a null
  // margin, while a margin without an id is dropped and the runner-up is null. A line without a
  // speaker moves from `assignments` to `unassignments`, which carries bare ids.
  const Case cases[] = {
      {"manual with a runner-up",
       "speakerId = 'bo', manualAssignment = 1, assignmentKind = 'manual', confidence = 0.75, "
       "runnerUpSpeakerId = 'ana', runnerUpMargin = 0.125",
       {R"(speaker:batch_assigned {"assignments":[{"assignmentKind":"manual","confidence":0.75,)"
        R"("manualAssignment":true,"runnerUp":{"speakerId":"ana","speakerLabel":"L-ana",)"
        R"("margin":0.125},"segmentId":"s1","speakerColor":6,"speakerId":"bo",)"
        R"("speakerLabel":"L-bo"}],"unassignments":[]})"}},
      {"a runner-up without a margin",
       "speakerId = 'bo', manualAssignment = 1, assignmentKind = 'manual', "
       "runnerUpSpeakerId = 'ana', runnerUpMargin = NULL",
       {R"(speaker:batch_assigned {"assignments":[{"assignmentKind":"manual","confidence":null,)"
        R"("manualAssignment":true,"runnerUp":{"speakerId":"ana","speakerLabel":"L-ana",)"
        R"("margin":null},"segmentId":"s1","speakerColor":6,"speakerId":"bo",)"
        R"("speakerLabel":"L-bo"}],"unassignments":[]})"}},
      {"a margin without a runner-up",
       "speakerId = 'bo', manualAssignment = 1, assignmentKind = 'manual', "
       "runnerUpSpeakerId = NULL, runnerUpMargin = 0.5",
       {R"(speaker:batch_assigned {"assignments":[{"assignmentKind":"manual","confidence":null,)"
        R"("manualAssignment":true,"runnerUp":null,"segmentId":"s1","speakerColor":6,)"
        R"("speakerId":"bo","speakerLabel":"L-bo"}],"unassignments":[]})"}},
      {"matched without kind or confidence",
       "speakerId = 'ana', manualAssignment = 0, assignmentKind = NULL",
       {R"(speaker:batch_assigned {"assignments":[{"assignmentKind":null,"confidence":null,)"
        R"("manualAssignment":false,"runnerUp":null,"segmentId":"s1","speakerColor":4,)"
        R"("speakerId":"ana","speakerLabel":"L-ana"}],"unassignments":[]})"}},
      {"no speaker",
       "speakerId = NULL",
       {R"(speaker:batch_assigned {"assignments":[],"unassignments":["s1"]})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case stores the same id again, so the previous row has to go first.
    exec("DELETE FROM segment");
    const std::size_t from = shell_.emitted().size();
    stored("s1", c.columns);
    resync_line_assignment(app_, pool(), "s1");
    EXPECT_EQ(emitted_since(from), c.want);
  }
  // A line that is not stored emits no event at all, not even an empty batch.
  const std::size_t from = shell_.emitted().size();
  resync_line_assignment(app_, pool(), "gone");
  EXPECT_EQ(emitted_since(from), std::vector<std::string>{});
}

// ---- the picks applied at the stop -------------------------------------------------

TEST_F(LivePickCommands, AtTheStopADeferredPickYieldsOnlyToAnotherManualSpeaker) {
  struct Case {
    const char* name;
    std::string columns;
  };
  // The guard gives way to one thing only, a manual assignment to someone else. An automatic match
  // to Bo is overwritten, and a line already given to Ana by hand is assigned to her again.
  const Case moved[] = {
      {"unassigned", ""},
      {"matched to another speaker", "speakerId = 'bo', assignmentKind = 'matched'"},
      {"manual to the picked speaker",
       "speakerId = 'ana', manualAssignment = 1, assignmentKind = 'manual'"},
  };
  for (const Case& c : moved) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM segment");
    stored("s1", c.columns);
    const std::size_t from = shell_.emitted().size();
    live_pick_stop(app_, state_, "s1", "ana", store::NotClaimedByOther{"s1", "ana"});
    app::testing::drain(runtime_);
    EXPECT_EQ(attribution("s1"), "ana|1|manual");
    const auto all = shell_.emitted();
    // The move may emit other events as well, so the first batch after `from` is looked up instead
    // of comparing the whole list. `all` is a named copy because the iterator must stay valid for
    // the checks below.
    auto batch = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
                              [](const auto& e) { return e.event == "speaker:batch_assigned"; });
    ASSERT_NE(batch, all.end());
    const auto& first = batch->payload["assignments"][0];
    EXPECT_EQ(first["segmentId"], "s1");
    EXPECT_EQ(first["speakerId"], "ana");
    EXPECT_EQ(first["manualAssignment"], true);
  }

  // Given to another speaker by hand after the pick: nothing written, the
  // stored attribution replaces the provisional one on screen.
  exec("DELETE FROM segment");
  stored("s1", "speakerId = 'bo', manualAssignment = 1, assignmentKind = 'manual'");
  // The whole list is compared here: a refused guard must send one batch with Bo, and nothing that
  // names Ana, or the screen would keep showing the provisional pick.
  const std::size_t from = shell_.emitted().size();
  live_pick_stop(app_, state_, "s1", "ana", store::NotClaimedByOther{"s1", "ana"});
  app::testing::drain(runtime_);
  EXPECT_EQ(attribution("s1"), "bo|1|manual");
  EXPECT_EQ(emitted_since(from),
            std::vector<std::string>{
                R"(speaker:batch_assigned {"assignments":[{"assignmentKind":"manual",)"
                R"("confidence":null,"manualAssignment":true,"runnerUp":null,"segmentId":"s1",)"
                R"("speakerColor":6,"speakerId":"bo","speakerLabel":"L-bo"}],)"
                R"("unassignments":[]})"});
}

TEST_F(LivePickCommands, TheEngineHostsSettlementKeepsANewerManualChoice) {
  AppLiveSpeakerServices services(app_);
  stored("s1", "speakerId = 'bo', manualAssignment = 1, assignmentKind = 'manual'");
  // No guard is passed here; the service has to bring its own. Bo's manual choice on s1 survives,
  // while the unassigned s2 below goes to Ana.
  services.live_pick_stop(app_, "s1", "ana");
  app::testing::drain(runtime_);
  EXPECT_EQ(attribution("s1"), "bo|1|manual");
  stored("s2");
  services.live_pick_stop(app_, "s2", "ana");
  app::testing::drain(runtime_);
  EXPECT_EQ(attribution("s2"), "ana|1|manual");

  // The first announcement takes its speaker from the arguments, for a line that has no row; the
  // second names only the line and has to read Bo from s1. Matching the middle of each payload is
  // enough to tell the two apart.
  const std::size_t from = shell_.emitted().size();
  services.announce_live_pick(app_, "live-1", "bo");
  services.announce_segment_attribution(app_, "s1");
  const auto sent = emitted_since(from);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find(R"("segmentId":"live-1","speakerColor":6,"speakerId":"bo")"),
            std::string::npos)
      << sent[0];
  EXPECT_NE(sent[1].find(R"("segmentId":"s1","speakerColor":6,"speakerId":"bo")"),
            std::string::npos)
      << sent[1];
}

TEST_F(LivePickCommands, AtTheStopAPickOfAVanishedLineIsLoggedAndDropped) {
  // Capturing has to start before the call, or the message would be missed. A missing line counts
  // as a failure and not as a refused guard, so it is logged and no stored attribution is
  // announced.
  vorma::testing::LogCapture logs;
  live_pick_stop(app_, state_, "gone", "ana", store::NotClaimedByOther{"gone", "ana"});
  app::testing::drain(runtime_);
  EXPECT_TRUE(
      logs.contains("live pick: reassignment failed (segment=gone): Segment gone not found"));
  EXPECT_EQ(events("speaker:batch_assigned"), std::vector<std::string>{});
}

} // namespace
} // namespace vorma::app::speaker::commands
