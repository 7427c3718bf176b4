/*
 * Presses decline, unlink and undo on cards in a test rig and checks the outcome as a list of
 * effect strings, together with the session's discard mark and the log. The rig's neighbours note
 * their calls, so a text such as "unlink m1 event=evt-1" stands for the call made; one case runs
 * the real clean-up against a database instead. The two marking functions are also tested alone on
 * a bare session.
 */
#include "app/notifications/notification_decline.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/calendar_link/unlink.h"
#include "app/database/testing/library_fixture.h"
#include "app/notifications/notification_actions.h"
#include "app/notifications/testing/click_rig.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::notifications {
namespace {

using Effects = std::vector<std::string>;

// A start request for the meeting, as the recording control stages one.
session::StartRequest start_of(std::string meeting_id) {
  session::StartRequest request;
  request.meeting_id = std::move(meeting_id);
  return request;
}

// Unlike start_of, this wraps the request in a pending recording with call detection as its
// provenance, ready to be parked.
session::PendingRecording detected_call_start(std::string meeting_id) {
  session::PendingRecording start;
  start.request.meeting_id = std::move(meeting_id);
  start.provenance.kind = session::kProvenanceCallDetection;
  return start;
}

class Declines : public testing::ClickRig {
protected:
  // Without registered state a decline returns before it looks at any session.
  void SetUp() override { register_state(); }

  // Goes through the click handler, so the routing of the "decline" action is covered too. The
  // generations can be set or left out in any mix, including those that are refused.
  Effects decline(std::optional<std::uint64_t> session_generation,
                  std::optional<std::uint64_t> pending_generation, std::string meeting_id = "m1") {
    NotificationData data;
    data.meeting_id = std::move(meeting_id);
    data.session_generation = session_generation;
    data.pending_generation = pending_generation;
    apply_notification_click(app, card(NotificationKind::RecordingStarted, data), "decline");
    // A read gives what happened since the last one, so a test can decline twice and compare both
    // results.
    return effects();
  }
  // The lock is a temporary that lasts to the end of the expression, long enough for the read.
  bool declined() { return state->session->lock_session()->discard_claimed; }

  vorma::testing::LogCapture logs;
};

TEST_F(Declines, ALiveRecordingIsMarkedAndStopped) {
  const std::uint64_t generation = go_live("m1");
  // The first recording of a fresh rig gets generation 1, hence the number in the effect and in
  // the log.
  EXPECT_EQ(decline(generation, std::nullopt), (Effects{"stop_session 1"}));
  EXPECT_TRUE(declined()) << "its stop discards it";
  EXPECT_TRUE(logs.contains("Notification: declining live recording m1 gen 1"));
}

TEST_F(Declines, ARecordingThatMovedOnIsLeftToTheLateSettling) {
  const std::uint64_t generation = go_live("m1");
  (void)go_live("m2"); // replaced by another recording
  EXPECT_EQ(decline(generation, std::nullopt), (Effects{"late_decline m1 gen 1"}));
  EXPECT_FALSE(declined()) << "the recording now live is not the card's";
  EXPECT_TRUE(logs.contains(
      "Notification: decline for m1 gen 1 refused; settling it once any stop has finished"));
}

TEST_F(Declines, AParkedStartIsTakenAndItsRowCleared) {
  // The park hands out its generation, and the card must carry that same number to take the start.
  const auto parked = state->session->pending().set_pending_start(detected_call_start("m1"));
  ASSERT_TRUE(parked);
  EXPECT_EQ(decline(std::nullopt, *parked), (Effects{"clear_parked m1"}));
  EXPECT_FALSE(state->session->pending().has_pending_start());
  EXPECT_TRUE(logs.contains("Notification: declining parked automatic start m1"));
}

TEST_F(Declines, AParkedStartThatWentLiveIsStoppedAsTheSessionItBecame) {
  (void)go_live("earlier");
  {
    // Stages m1 as if it came from park 4. The earlier recording is stopped first, since a new one
    // can begin only when the session is idle.
    auto session = state->session->lock_session();
    session::stop_live(*session, session->generation);
    ASSERT_TRUE(session::begin_if_idle(*session, start_of("m1"), {}, /*park_generation=*/4));
  }
  const std::uint64_t live = go_live("m1");
  // One recording went before, so m1 is session 2 while its park was 4. The distinct numbers show
  // that the stop uses the session's own.
  ASSERT_EQ(live, 2u);
  EXPECT_EQ(decline(std::nullopt, 4), (Effects{"stop_session 2"}));
  EXPECT_TRUE(declined());
  EXPECT_TRUE(logs.contains(
      "Notification: parked decline for m1 retargeted to the session it went live as, "
      "generation 2"));
}

TEST_F(Declines, AReplacedParkIsStaleAndChangesNothing) {
  ASSERT_TRUE(state->session->pending().set_pending_start(detected_call_start("m1")));
  {
    // Two starts of m1 now exist: one still parked and one going live from park 9. The card's 5
    // belongs to neither, so a matching meeting id alone must not be enough.
    auto session = state->session->lock_session();
    ASSERT_TRUE(session::begin_if_idle(*session, start_of("m1"), {}, /*park_generation=*/9));
  }
  (void)go_live("m1");
  EXPECT_EQ(decline(std::nullopt, 5), Effects{}) << "neither the park held nor the live one's";
  EXPECT_TRUE(state->session->pending().has_pending_start());
  EXPECT_FALSE(declined());
  EXPECT_TRUE(logs.contains(
      "Notification: decline for parked m1 gen 5 is stale; the park has gone or been replaced"));
}

TEST_F(Declines, WithoutExactlyOneGenerationItIsABodyClick) {
  (void)go_live("m1");
  // Generation 1 is the live one, so this card would have stopped the recording had the pending
  // generation not been set as well.
  EXPECT_EQ(decline(1, 1), (Effects{"main window shown"}));
  EXPECT_EQ(decline(std::nullopt, std::nullopt), (Effects{"main window shown"}));
  EXPECT_FALSE(declined());
}

TEST(DeclineMarks, OnlyTheLiveSessionOfTheCardIsMarked) {
  session::SessionState session;
  session.meeting_id = "m1";
  session.generation = 3;
  EXPECT_FALSE(mark_session_declined(session, "m1", 2));
  EXPECT_FALSE(mark_session_declined(session, "m2", 3));
  // A prefix of the live id is refused, so the ids are compared whole.
  EXPECT_FALSE(mark_session_declined(session, "m", 3));
  EXPECT_FALSE(session.discard_claimed);
  EXPECT_TRUE(mark_session_declined(session, "m1", 3));
  EXPECT_TRUE(session.discard_claimed);

  // The generation fits but no meeting id is set, as in a session that has ended.
  session::SessionState stopped;
  stopped.generation = 3;
  EXPECT_FALSE(mark_session_declined(stopped, "m1", 3)) << "nothing is live";
}

TEST(DeclineMarks, AParkIsFollowedOnlyIntoTheSessionItBecame) {
  session::SessionState session;
  session.meeting_id = "m1";
  session.generation = 3;
  EXPECT_EQ(parked_session_generation(session, "m1", 8), std::nullopt) << "never parked";
  session.park_generation = 7;
  EXPECT_EQ(parked_session_generation(session, "m1", 8), std::nullopt);
  // Here the park fits and the meeting does not; such a miss must leave the discard mark unset, as
  // checked next.
  EXPECT_EQ(parked_session_generation(session, "m2", 7), std::nullopt);
  EXPECT_FALSE(session.discard_claimed);
  EXPECT_EQ(parked_session_generation(session, "m1", 7), 3u);
  EXPECT_TRUE(session.discard_claimed);
}

// The parked start's clean-up as the real recording control does it.
class ParkedDeclineInTheLibrary : public database::testing::LibraryTest {};

TEST_F(ParkedDeclineInTheLibrary, TheStartingRowGoesAndTheWindowsHear) {
  // With the real neighbours in place the press reaches the database.
  testing::ClickWorld world(/*noting_neighbours=*/false);
  world.state->db = pool_;
  world.register_state();
  // This row stands for the parked start. The clean-up is expected to delete it, and the event
  // below reports that as "reaped":true.
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'starting')");
  const auto parked = world.state->session->pending().set_pending_start(detected_call_start("m1"));
  ASSERT_TRUE(parked);
  NotificationData data;
  data.meeting_id = "m1";
  data.pending_generation = *parked;

  apply_notification_click(world.app, world.card(NotificationKind::RecordingStarted, data),
                           "decline");
  const Effects effects = world.effects();
  EXPECT_EQ(rows("SELECT count(*) FROM meeting WHERE id = 'm1'"), "0");
  // Looks for one event among the effects instead of comparing the whole list, so others may stand
  // beside it.
  EXPECT_NE(std::find(effects.begin(), effects.end(),
                      R"(recording:pending-cleared {"meetingId":"m1","reaped":true})"),
            effects.end());
}

// The unlink and its undo.
class Unlinks : public testing::ClickRig {
protected:
  void SetUp() override { register_state(); }
  // The card carries a title because an undo that is offered again takes its title from there.
  void undo() {
    NotificationData data;
    data.meeting_id = "m1";
    data.meeting_title = "Standup";
    apply_notification_click(app, card(NotificationKind::RecordingUnlinked, data), "undo");
  }
  vorma::testing::LogCapture logs;
};

TEST_F(Unlinks, TheUnlinkCarriesTheCardsEvent) {
  NotificationData data;
  data.meeting_id = "m1";
  data.calendar_event_key = calendar::CalendarEventKey{"evt-1", "google", "conn", "cal"};
  apply_notification_click(app, card(NotificationKind::RecordingStarted, data), "unlink");
  EXPECT_EQ(effects(), (Effects{"unlink m1 event=evt-1"}));
}

TEST_F(Unlinks, ASuccessfulUndoShowsNothingMore) {
  // With the undo marked as held, the test shows that success ends the task before that is looked
  // at.
  neighbours->undo_held_ = true;
  undo();
  EXPECT_EQ(effects(), (Effects{"undo m1"}));
}

TEST_F(Unlinks, AFailedUndoStillHeldIsOfferedAgain) {
  // A failure with the undo still held is what brings a new card. The live recording started below
  // is why it says active=true.
  neighbours->undo_result_ = fail("meeting's calendar bind changed since");
  neighbours->undo_held_ = true;
  (void)go_live("m1");
  undo();
  EXPECT_EQ(effects(), (Effects{"undo m1", "show recording.unlinked meeting=m1 active=true"}));
  EXPECT_TRUE(
      logs.contains("Notification undo-unlink failed: meeting's calendar bind changed since"));
  ASSERT_EQ(neighbours->shown().size(), 1u);
  EXPECT_EQ(neighbours->shown()[0].data.meeting_title, "Standup");
}

TEST_F(Unlinks, AFailedUndoThatIsGoneIsNotOfferedAgain) {
  // undo_held_ keeps its initial value here, so the failure ends in the log alone.
  neighbours->undo_result_ = fail("nothing to undo for this meeting");
  undo();
  EXPECT_EQ(effects(), (Effects{"undo m1"}));
  EXPECT_TRUE(logs.contains("Notification undo-unlink failed: nothing to undo for this meeting"));
}

TEST_F(Unlinks, TheCalendarLinkageOffersTheUndoThroughTheCard) {
  register_undo_notifier(app);
  // Looked up by the interface, so the calendar side needs to know nothing of cards.
  auto notifier = app.managed<calendar_link::UndoNotifier>();
  ASSERT_TRUE(notifier);
  notifier->show_undo_notification(app, "m1", std::string("Standup"), false);
  EXPECT_EQ(effects(), (Effects{"show recording.unlinked meeting=m1 active=false"}));
}

TEST(UndoCard, IsTheUnlinkedCardWithOneUndo) {
  const NotificationCard card = undo_notification_card("m1", std::string("Standup"));
  EXPECT_EQ(card.kind, NotificationKind::RecordingUnlinked);
  EXPECT_EQ(
      card_json(card)["data"].dump(),
      R"({"meetingId":"m1","meetingTitle":"Standup","actions":[{"id":"undo","label":"Undo"}]})");
  // An absent title drops its key and does not become null.
  EXPECT_EQ(notification_data_json(undo_notification_card("m2", std::nullopt).data).dump(),
            R"({"meetingId":"m2","actions":[{"id":"undo","label":"Undo"}]})");
}

} // namespace
} // namespace vorma::app::notifications
