/*
 * Exercises the session registry and its record by claiming, going live, stopping, resetting and
 * parking, then reading the record back. Each test or table case builds its own registry, so
 * generations start at 0 and the first go-live answers 1; many expected values rest on that. The
 * session lock is not recursive, so a named guard must be gone before the same thread calls a
 * function that locks again. That is why some guards sit in inner blocks and others are
 * temporaries that end with their statement.
 */
#include "app/session/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::session {
namespace {

StartRequest user_start(std::string meeting_id) {
  StartRequest request;
  request.kind = 1;
  request.label = "Weekly sync";
  request.meeting_id = std::move(meeting_id);
  request.source = "manual";
  return request;
}

// The live mark is nonzero so that a stop moving it to `last_live_mark` can be told from a field
// left at 0. With `tracked` false the handle stays absent and go-live leaves the tracking
// generation alone.
GoLive live_for(std::string meeting_id, bool tracked = true) {
  GoLive live;
  live.meeting_id = std::move(meeting_id);
  live.live_mark = 12.5;
  live.now = 1000.0;
  if (tracked) live.tracking_handle = TrackingHandle{7, 9};
  return live;
}

// Claims the session for `meeting_id` and takes it live; answers the generation.
std::uint64_t start_live(SessionRegistry& registry, const std::string& meeting_id,
                         bool tracked = true) {
  // The claim takes and releases the session lock by itself before the guard below is made. EXPECT
  // is used because ASSERT can't return from a function that answers a value.
  EXPECT_TRUE(begin_session_if_idle(registry, user_start(meeting_id), StartProvenance{}));
  auto session = registry.lock_session();
  return go_live(*session, live_for(meeting_id, tracked));
}

TEST(SessionRegistry, BeginsOnlyWhenIdle) {
  struct Case {
    const char* name;
    std::function<void(SessionRegistry&)> before;
    bool begins;
  };
  // The three refused cases each set a different one of the conditions that make a session active:
  // a start, a live meeting, the busy mark. The last two accepted cases show that a stop and a
  // reset both free the session for a new claim.
  const std::vector<Case> cases = {
      {"idle", [](SessionRegistry&) {}, true},
      {"a start in the starting slot",
       [](SessionRegistry& r) { begin_session_if_idle(r, user_start("first"), {}); }, false},
      {"a live recording", [](SessionRegistry& r) { start_live(r, "live"); }, false},
      {"busy with nothing else set", [](SessionRegistry& r) { r.lock_session()->busy = 1; }, false},
      {"after the live recording stopped",
       [](SessionRegistry& r) { end_live_session(r, start_live(r, "live")); }, true},
      {"after a reset of a start",
       [](SessionRegistry& r) {
         begin_session_if_idle(r, user_start("first"), {});
         reset_session(r);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRegistry registry;
    c.before(registry);
    // The temporary guard releases the lock at the end of this statement, so the claim below can
    // take it. The copy is made after the setup and serves as the baseline for a refused start.
    const SessionState before = *registry.lock_session();
    StartProvenance provenance;
    // Differs from the default kind 5 that the setup claims use, so the comparison below can tell
    // this provenance from an earlier one.
    provenance.kind = kProvenanceCallDetection;
    EXPECT_EQ(begin_session_if_idle(registry, user_start("second"), provenance), c.begins);
    auto session = registry.lock_session();
    if (c.begins) {
      // ASSERT ends the test here if the slot is empty, before the next line dereferences it.
      ASSERT_TRUE(session->starting_slot);
      EXPECT_EQ(session->starting_slot->meeting_id, "second");
      EXPECT_EQ(session->start_provenance, provenance);
    } else {
      // A refused start leaves the record as it was.
      EXPECT_EQ(session->starting_slot, before.starting_slot);
      EXPECT_EQ(session->start_provenance, before.start_provenance);
      EXPECT_EQ(session->meeting_id, before.meeting_id);
    }
  }
}

TEST(SessionRegistry, ActiveOrStartingFollowsMeetingStartAndBusy) {
  SessionRegistry registry;
  EXPECT_FALSE(session_active_or_starting(registry));
  // An import claims the same slot as any other start, so it blocks other starts before it is
  // live.
  EXPECT_TRUE(begin_session_if_idle(registry, StartRequest::for_import("imp"),
                                    StartProvenance::for_import()));
  EXPECT_TRUE(session_active_or_starting(registry));
  EXPECT_EQ(active_meeting_id(registry), std::nullopt); // starting is not live
  {
    // The block ends the guard before the registry calls below take the lock again.
    auto session = registry.lock_session();
    go_live(*session, live_for("imp"));
  }
  EXPECT_TRUE(session_active_or_starting(registry));
  EXPECT_EQ(active_meeting_id(registry), "imp");
  // Reset works on a live recording without being given a generation, unlike a stop.
  reset_session(registry);
  EXPECT_FALSE(session_active_or_starting(registry));
  // Busy alone is enough: by now the meeting and the starting slot are both empty.
  registry.lock_session()->busy = 1;
  EXPECT_TRUE(session_active_or_starting(registry));
}

TEST(SessionRegistry, ResetClearsTheRecordingAndKeepsGenerationsPickAndFlags) {
  SessionRegistry registry;
  start_live(registry, "m-1");
  {
    // Fields are moved away from their defaults, so the checks below can tell what the reset
    // cleared from what it kept.
    auto session = registry.lock_session();
    session->outlook_revision = 4;
    session->reclassify_app = "zoom";
    session->reclassify_generation = 1;
    session->detected_call = "Zoom meeting";
    session->call.departures = 3;
    // Set after the recording went live, because a busy session would have refused the claim in
    // `start_live`.
    session->busy = 1;
  }
  reset_session(registry);
  EXPECT_EQ(active_meeting_id(registry), std::nullopt);
  auto session = registry.lock_session();
  EXPECT_EQ(session->detected_call, std::nullopt);
  EXPECT_EQ(session->starting_slot, std::nullopt);
  EXPECT_EQ(session->start_provenance, std::nullopt);
  EXPECT_EQ(session->call, reset_call_tracking());
  EXPECT_EQ(session->call.start_kind, kNoProvenance);
  EXPECT_EQ(session->call.choice, 2);
  EXPECT_EQ(session->live_mark, 0);
  EXPECT_EQ(session->last_live_mark, 0);
  // The generation has to survive. If it fell back to 0, the next recording would be number 1
  // again and late work from this one would match it.
  EXPECT_EQ(session->generation, 1u);
  EXPECT_EQ(session->tracking_generation, 1u);
  EXPECT_EQ(session->outlook_revision, 4u);
  EXPECT_EQ(session->reclassify_app, "zoom");
  EXPECT_EQ(session->last_meeting_id, "m-1");
  // The reset leaves the busy mark, so this session would still refuse a new start.
  EXPECT_EQ(session->busy, 1);
  // Left from the go-live, which set it to 1 because the meeting was not resumed.
  EXPECT_EQ(session->fresh_start, 1);
}

TEST(SessionRegistry, GoLiveStartsTheRecordFromTheStart) {
  SessionRegistry registry;
  StartProvenance provenance;
  provenance.link = CallLinkApp{3, true};
  // Bits 5 and 16 give 32 + 65536 = 65568, one app from the built-in range and one from the user's
  // own range.
  provenance.other_call_apps = app_bit(5) | app_bit(16);
  provenance.kind = kProvenanceCallDetection;
  provenance.detail = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_TRUE(begin_session_if_idle(registry, user_start("m-1"), provenance));
  // The guard is held to the end of the test, so from here on the record is used directly and no
  // registry function that locks may be called.
  auto session = registry.lock_session();
  session->agent_workspace_choice = "none";
  // These stand for values left by an earlier recording; the go-live below has to clear them.
  session->system_words = 40;
  session->mic_words = 12;
  session->hold_flag = 1;
  session->call.quiet_nudged = true;

  GoLive live = live_for("m-1");
  live.resumed = true;
  live.on_mic.push(3);
  live.on_mic.push(16);
  live.unknown_apps = 1;
  live.unknown_apps_since = 990.0;
  // `live` is passed by copy, so its microphone list is still intact for the comparison further
  // down.
  EXPECT_EQ(go_live(*session, live), 1u);

  EXPECT_EQ(session->starting_slot, std::nullopt);
  EXPECT_EQ(session->start_provenance, std::nullopt);
  EXPECT_EQ(session->meeting_id, "m-1");
  EXPECT_EQ(session->last_meeting_id, "m-1");
  EXPECT_EQ(session->agent_workspace_choice, std::nullopt);
  EXPECT_EQ(session->live_mark, 12.5);
  // The link and the other apps come from the provenance, while the microphone users below come
  // from `live`.
  EXPECT_EQ(session->call.link, CallLink(CallLinkApp{3, true}));
  EXPECT_EQ(session->call.other_call_apps, provenance.other_call_apps);
  EXPECT_EQ(session->call.start_kind, kProvenanceCallDetection);
  EXPECT_EQ(session->call.start_detail, provenance.detail);
  EXPECT_EQ(session->call.live_since, 1000.0);
  EXPECT_EQ(session->call.on_mic, live.on_mic);
  EXPECT_EQ(session->call.unknown_apps, 1u);
  EXPECT_EQ(session->call.unknown_apps_since, 990.0);
  EXPECT_TRUE(session->call.resumed);
  // The flag set before the go-live is gone because the whole call tracking is replaced, not
  // updated field by field.
  EXPECT_FALSE(session->call.quiet_nudged);
  EXPECT_EQ(session->call.choice, 2);
  EXPECT_EQ(session->system_words, 0u);
  EXPECT_EQ(session->mic_words, 0u);
  EXPECT_EQ(session->hold_flag, 0);
  EXPECT_EQ(session->fresh_start, 0); // a resumed meeting is not a fresh start
  EXPECT_EQ(session->tracking_handle, TrackingHandle({7, 9}));
  EXPECT_EQ(session->tracking_generation, 1u);
}

TEST(SessionRegistry, GoLiveWithoutAProvenanceOrHandle) {
  SessionRegistry registry;
  start_live(registry, "m-1");
  end_live_session(registry, 1);
  auto session = registry.lock_session();
  // Goes live with no claim before it, so there is no provenance to take over. The generation
  // still advances from 1 to 2.
  EXPECT_EQ(go_live(*session, live_for("m-2", /*tracked=*/false)), 2u);
  EXPECT_EQ(session->call.start_kind, kNoProvenance);
  EXPECT_EQ(session->call.link, CallLink(CallLinkNone{}));
  EXPECT_EQ(session->fresh_start, 1);
  // Without a handle the previous recording's tracking generation stays behind.
  EXPECT_EQ(session->tracking_generation, 1u);
  // Carrying 1 matches the tracking generation, but that number is behind the current generation
  // 2. Carrying 2 fails on the same mismatch, so neither value gets through.
  EXPECT_FALSE(is_tracking_generation(*session, 1));
  EXPECT_FALSE(is_tracking_generation(*session, 2));
}

TEST(SessionRegistry, StopMovesTheLiveMarkAndResetsTheCall) {
  SessionRegistry registry;
  const auto generation = start_live(registry, "m-1");
  // Changed so that the equality with the reset value below proves the stop cleared the tracking.
  registry.lock_session()->call.departures = 2;
  EXPECT_TRUE(end_live_session(registry, generation));
  auto session = registry.lock_session();
  EXPECT_EQ(session->meeting_id, std::nullopt);
  EXPECT_EQ(session->last_meeting_id, "m-1");
  EXPECT_EQ(session->live_mark, 0);
  EXPECT_EQ(session->last_live_mark, 12.5);
  EXPECT_EQ(session->call, reset_call_tracking());
  // A stop doesn't advance the number. Work for the stopped recording is refused because no
  // meeting is live, not because the generation differs.
  EXPECT_EQ(session->generation, generation);
}

// Work that carries a generation no longer current does nothing.
TEST(SessionRegistry, StaleWorkDoesNothing) {
  enum class Work { Stop, LiveWork, TrackingWork };
  struct Case {
    const char* name;
    std::function<std::uint64_t(SessionRegistry&)> setup; // answers the generation carried
    Work work;
    bool acts;
  };
  const auto live_now = [](SessionRegistry& r) { return start_live(r, "m-1"); };
  // Answers 1 while the live recording is at 2, so the meeting check passes and the generation
  // comparison has to refuse the work.
  const auto previous_recording = [](SessionRegistry& r) {
    const auto old = start_live(r, "m-1");
    end_live_session(r, old);
    start_live(r, "m-2");
    return old;
  };
  // The reverse case: the carried 1 still equals the current generation, and the missing meeting
  // is what refuses a stop or live work.
  const auto after_stop = [](SessionRegistry& r) {
    const auto g = start_live(r, "m-1");
    end_live_session(r, g);
    return g;
  };
  // The generation becomes 1 while the tracking generation stays 0, so tracking work carrying 1 is
  // refused even though the recording is live.
  const auto untracked = [](SessionRegistry& r) { return start_live(r, "m-1", false); };
  // Nothing has gone live, so the record is at 0 with no meeting when a stop carrying 1 arrives.
  const auto nothing_yet = [](SessionRegistry&) { return std::uint64_t{1}; };
  const std::vector<Case> cases = {
      {"stop of the live recording", live_now, Work::Stop, true},
      {"stop of the previous recording", previous_recording, Work::Stop, false},
      {"second stop of the same recording", after_stop, Work::Stop, false},
      {"stop before anything went live", nothing_yet, Work::Stop, false},
      {"stop naming a future generation", [&](SessionRegistry& r) { return live_now(r) + 1; },
       Work::Stop, false},
      {"work for the live recording", live_now, Work::LiveWork, true},
      {"work for the previous recording", previous_recording, Work::LiveWork, false},
      {"work after the stop", after_stop, Work::LiveWork, false},
      {"tracking work for the live recording", live_now, Work::TrackingWork, true},
      {"tracking work for the previous recording", previous_recording, Work::TrackingWork, false},
      {"tracking work for a recording without tracking", untracked, Work::TrackingWork, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRegistry registry;
    const auto carried = c.setup(registry);
    const SessionState before = *registry.lock_session();
    bool acted = false;
    switch (c.work) {
    case Work::Stop: acted = end_live_session(registry, carried); break;
    case Work::LiveWork:
      // Both kinds of work change the call tracking, so work that ran when it should not would
      // also show in the comparison with `before`.
      acted = with_live_generation(registry, carried,
                                   [](SessionState& s) { s.call.quiet_nudged = true; });
      break;
    case Work::TrackingWork:
      acted =
          with_tracking_generation(registry, carried, [](SessionState& s) { ++s.call.departures; });
      break;
    }
    EXPECT_EQ(acted, c.acts);
    // A refusal must also leave the record unchanged, which the answer alone would not show.
    if (!acted) {
      auto session = registry.lock_session();
      EXPECT_EQ(session->meeting_id, before.meeting_id);
      EXPECT_EQ(session->call, before.call);
      EXPECT_EQ(session->live_mark, before.live_mark);
      EXPECT_EQ(session->generation, before.generation);
    }
  }
}

TEST(SessionRegistry, StaleStopIsLoggedAsANoOp) {
  vorma::testing::LogCapture logs;
  SessionRegistry registry;
  const auto old = start_live(registry, "m-1");
  end_live_session(registry, old);
  start_live(registry, "m-2");
  // The first stop matched its recording and must not have written the no-op line, so the line
  // found below comes from the stale stop.
  EXPECT_FALSE(logs.contains("no-op"));
  EXPECT_FALSE(end_live_session(registry, old));
  EXPECT_TRUE(logs.contains("Scoped stop: no live session at the requested generation — no-op"));
  // The stale stop carried 1 while "m-2" is live at 2, so the newer recording keeps running.
  EXPECT_EQ(active_meeting_id(registry), "m-2");
}

TEST(SessionRegistry, ParkOnlyWhileTheSessionIsAsSeen) {
  struct Case {
    const char* name;
    std::function<void(SessionRegistry&)> before;
    std::uint64_t seen_generation;
    // The pending generation expected back, which is counted apart from the session generation. In
    // the first case both happen to be 1.
    std::optional<std::uint64_t> parked;
  };
  // Leaves the session idle at generation 1. Running a second recording after it brings the
  // session to 2, where a caller that saw 1 is refused although nothing is live.
  const auto resume_stopped = [](SessionRegistry& r) { end_live_session(r, start_live(r, "a")); };
  const std::vector<Case> cases = {
      {"idle at the generation seen", resume_stopped, 1, 1},
      {"a newer recording went live and stopped",
       [&](SessionRegistry& r) {
         resume_stopped(r);
         end_live_session(r, start_live(r, "b"));
       },
       1, std::nullopt},
      {"a recording is live", [](SessionRegistry& r) { start_live(r, "a"); }, 1, std::nullopt},
      {"a start is under way",
       [](SessionRegistry& r) { begin_session_if_idle(r, user_start("a"), {}); }, 0, std::nullopt},
      {"busy", [](SessionRegistry& r) { r.lock_session()->busy = 1; }, 0, std::nullopt},
      {"another start is parked",
       [](SessionRegistry& r) {
         // This ASSERT returns from the lambda only; the rest of the case still runs after a
         // failure.
         ASSERT_EQ(r.pending().set_pending_start(PendingResume{"other", {}, false}), 1u);
       },
       0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRegistry registry;
    c.before(registry);
    // Nothing in most cases and "other" when a start was parked already. A refused park has to
    // leave this value as it is.
    const auto held_before = registry.pending().pending_meeting_id();
    const auto parked = park_if_session_unchanged(
        registry, PendingResume{"resumed", CallLink(CallLinkNone{}), false}, c.seen_generation);
    EXPECT_EQ(parked, c.parked);
    EXPECT_EQ(registry.pending().pending_meeting_id(), parked ? "resumed" : held_before);
  }
}

TEST(SessionRegistry, RestartRecoveryIsKeptArmedAndNeverReplacesAParkedStart) {
  SessionRegistry registry;
  EXPECT_EQ(stage_restart_recovery(registry, "restarting"), 1u);
  // The take answers nothing although a resume is parked, and the last check shows that the resume
  // stayed in the slot.
  EXPECT_FALSE(registry.pending().take_pending_for_start());
  // The second resume is dropped and gets no pending generation; the first one keeps its place.
  EXPECT_EQ(stage_restart_recovery(registry, "another"), std::nullopt);
  EXPECT_EQ(registry.pending().pending_meeting_id(), "restarting");
}

TEST(SessionRegistry, AppModeFlag) {
  SessionRegistry registry;
  EXPECT_EQ(registry.app_mode_flag(), AppMode::Unset);
  // False is a decision of its own and gives Onboarding; it doesn't lead back to Unset.
  registry.set_app_mode_flag(false);
  EXPECT_EQ(registry.app_mode_flag(), AppMode::Onboarding);
  registry.set_app_mode_flag(true);
  EXPECT_EQ(registry.app_mode_flag(), AppMode::App);
}

TEST(SessionRegistry, ClearReclassifyPickKeepsItsGeneration) {
  SessionRegistry registry;
  {
    // The guard must end before the clear below, which needs the same lock.
    auto session = registry.lock_session();
    session->reclassify_app = "slack";
    session->reclassify_generation = 3;
  }
  clear_reclassify_pick(registry);
  auto session = registry.lock_session();
  EXPECT_EQ(session->reclassify_app, std::nullopt);
  // The clear removes the app and leaves the number, so an absent app is what marks that there is
  // no pick.
  EXPECT_EQ(session->reclassify_generation, 3u);
}

TEST(SessionState, WordCountsAndAppListsSaturate) {
  std::uint32_t count = 10;
  add_words(count, 5);
  EXPECT_EQ(count, 15u);
  // From 15 the room left is 4294967280, less than the words added, so the count stops at the
  // maximum.
  add_words(count, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(count, std::numeric_limits<std::uint32_t>::max());
  // No room is left here. A plain 64-bit sum would wrap to 4294967294, one below the maximum.
  add_words(count, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(count, std::numeric_limits<std::uint32_t>::max());

  AppList list;
  for (int i = 0; i < 64; ++i)
    EXPECT_TRUE(list.push(static_cast<AppIndex>(i)));
  // The 65th push is refused, and the last entry is still 63, so nothing was overwritten.
  EXPECT_FALSE(list.push(99));
  EXPECT_EQ(list.count(), 64);
  EXPECT_EQ(list.apps().back(), 63);

  EXPECT_EQ(app_bit(0), 1u);
  EXPECT_EQ(app_bit(63), AppSet{1} << 63);
  // Index 64 has no bit in the set. The function answers 0 for it, since shifting a 64-bit value
  // by 64 is undefined.
  EXPECT_EQ(app_bit(64), 0u);
}

} // namespace
} // namespace vorma::app::session
