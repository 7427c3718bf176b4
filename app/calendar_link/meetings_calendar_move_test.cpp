/*
 * Exercises moving a calendar event between two recordings, and the undo, on rows seeded with raw
 * SQL. The tests share a holder and a receiver, and mostly hand the move's outcome straight to the
 * undo, which works from that value. State is compared as text, with columns split by "|" and rows
 * by ";". Refusals are checked by comparing the library's text before and after the call.
 */
#include "app/calendar_link/meetings_calendar_move.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/calendar_link/testing/calendar_link_library.h"
#include "app/database/pool.h"
#include "vorma-core/clock.h"

namespace vorma::app::calendar_link {
namespace {

// Recording 'holder' holds event 'ev-a' ("Kickoff", invitee Ann); 'receiver'
// is an untitled ended recording.
class CalendarMove : public testing::CalendarLinkLibrary {
protected:
  // Ann's createdAt of 5 is there to be recognised: a later "ann|5.0" shows that her row moved
  // with its time. The holder's 'recording' state decides which title it falls back to.
  void SetUp() override {
    testing::CalendarLinkLibrary::SetUp();
    recording("holder", "'Kickoff call'", "recording");
    bind("holder", "ev-a", "'Kickoff'");
    attendee("holder", "ann", 5);
    participant("holder", "ann");
    recording("receiver", "NULL");
  }

  // `title` and `scheduled_title` are SQL values ('text' or NULL).
  void recording(std::string_view id, std::string_view title, std::string_view state = "ended") {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
                     "('{}', {}, 100, 200, '{}')",
                     id, title, state));
  }
  void bind(std::string_view id, std::string_view event, std::string_view scheduled_title) {
    // One hour from now, with the end half an hour later, so the event still lies ahead whenever
    // the tests run.
    const double start = now_seconds() + 3600;
    exec(fmt::format("UPDATE meeting SET calendarEventId = '{}', calendarSource = 'google', "
                     "calendarConnectionId = 'c1', calendarId = 'cal', scheduledStartAt = {}, "
                     "scheduledEndAt = {}, scheduledTitle = {} WHERE id = '{}'",
                     event, start, start + 1800, scheduled_title, id));
  }
  void set(std::string_view id, std::string_view assignments) {
    exec(fmt::format("UPDATE meeting SET {} WHERE id = '{}'", assignments, id));
  }

  Result<MoveOutcome> move(std::string_view event = "ev-a") {
    return move_calendar_link_db(pool(), "receiver", "holder", key_of(event));
  }

  std::string link_of(std::string_view id) {
    return rows(fmt::format("SELECT title, calendarEventId FROM meeting WHERE id = '{}'", id));
  }
  std::string scheduled_rows() {
    return rows("SELECT id, calendarEventId FROM meeting WHERE state = 'scheduled' "
                "ORDER BY calendarEventId");
  }
  // Attendee rows come before the slash and participants after it, because the move has to carry
  // both; a meeting with neither gives " / ".
  std::string people(std::string_view meeting) {
    return rows(fmt::format("SELECT name, createdAt FROM meeting_attendee WHERE meetingId = '{}' "
                            "ORDER BY name",
                            meeting)) +
           " / " +
           rows(fmt::format("SELECT speakerId FROM meeting_participant WHERE meetingId = '{}' "
                            "ORDER BY speakerId",
                            meeting));
  }
  std::string choices(std::string_view id) {
    return rows(fmt::format("SELECT autoSummarize, summaryProfileId, summaryPromptId, "
                            "agentWorkspaceId FROM meeting WHERE id = '{}'",
                            id));
  }
};

TEST_F(CalendarMove, RefusalsNameTheirMeetingAndChangeNothing) {
  recording("loose", "'Loose'");
  exec("INSERT INTO meeting (id, title, startedAt, state, source, calendarEventId, "
       "calendarSource, calendarConnectionId, calendarId) VALUES "
       "('s-b', 'Review', 500, 'scheduled', 'calendar', 'ev-b', 'google', 'c1', 'cal')");
  // Taken after the extra rows are in, so the one comparison at the end covers all the refusals
  // together.
  const std::string before = library();
  // A missing holder, an unbound one and one bound to another event give the same text, as the
  // expected event is not there. The last case passes that check, since s-b does hold ev-b, and is
  // refused for its scheduled state instead.
  struct Case {
    std::string_view receiving, holder, event, message;
  } cases[] = {
      {"holder", "holder", "ev-a", "Cannot move a link onto the same meeting"},
      {"nope", "holder", "ev-a", "Meeting nope not found"},
      {"s-b", "holder", "ev-a", "Meeting s-b is itself a scheduled event"},
      {"receiver", "holder", "ev-b", "The other recording's calendar link has changed."},
      {"receiver", "loose", "ev-a", "The other recording's calendar link has changed."},
      {"receiver", "gone", "ev-a", "The other recording's calendar link has changed."},
      {"receiver", "s-b", "ev-b", "Meeting s-b is itself a scheduled event"},
  };
  for (const auto& c : cases) {
    auto moved = move_calendar_link_db(pool(), c.receiving, c.holder, key_of(c.event));
    ASSERT_FALSE(moved) << c.receiving << " from " << c.holder;
    EXPECT_EQ(moved.error().message, c.message) << c.receiving << " from " << c.holder;
  }
  EXPECT_EQ(library(), before);
}

TEST_F(CalendarMove, TheEventWithItsInviteesChangesRecordingAndTheUndoGivesItBack) {
  auto moved = move();
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->holder_id, "holder");
  EXPECT_EQ(moved->moved_key, key_of("ev-a"));
  EXPECT_EQ(moved->given_title, "Kickoff");
  EXPECT_EQ(moved->holder_outcome.title, "Kickoff call");
  // The receiver was inserted with a NULL title, yet the outcome holds "New recording": an absent
  // title is read as that name. The string alternative also means there is no earlier event to
  // return to.
  EXPECT_EQ(moved->receiving_previous, (std::variant<UnlinkOutcome, std::string>("New recording")));
  EXPECT_TRUE(moved->carried.empty());

  EXPECT_EQ(link_of("receiver"), "Kickoff|ev-a");
  EXPECT_EQ(people("receiver"), "ann|5.0 / ann");
  // A holder still recording falls back to the untitled name.
  EXPECT_EQ(link_of("holder"), "New recording|NULL");
  EXPECT_EQ(people("holder"), " / ");
  // The event is recorded, so it does not show as upcoming.
  EXPECT_EQ(scheduled_rows(), "");

  auto undone = undo_move_db(pool(), "receiver", *moved);
  ASSERT_TRUE(undone) << undone.error().text();
  // The receiver had no event before, so the move re-created no scheduled row and the undo has
  // none to consume.
  EXPECT_TRUE(undone->empty());
  EXPECT_EQ(link_of("receiver"), "New recording|NULL");
  EXPECT_EQ(people("receiver"), " / ");
  EXPECT_EQ(link_of("holder"), "Kickoff call|ev-a");
  EXPECT_EQ(people("holder"), "ann|5.0 / ann");
}

TEST_F(CalendarMove, AnEndedHolderKeepsItsTitleAndAnEventWithoutTitleGivesTheHolders) {
  set("holder", "state = 'ended', scheduledTitle = NULL");
  auto moved = move();
  ASSERT_TRUE(moved) << moved.error().message;
  // With scheduledTitle NULL the move falls back to the holder's own title, so both meetings end
  // up as "Kickoff call".
  EXPECT_EQ(moved->given_title, "Kickoff call");
  EXPECT_EQ(link_of("receiver"), "Kickoff call|ev-a");
  EXPECT_EQ(link_of("holder"), "Kickoff call|NULL");
}

TEST_F(CalendarMove, AReceiverWithItsOwnEventGetsItBackOnUndo) {
  set("receiver", "title = 'Planning'");
  bind("receiver", "ev-r", "'Planning'");
  attendee("receiver", "bob", 9);
  participant("receiver", "bob");

  auto moved = move();
  ASSERT_TRUE(moved) << moved.error().message;
  const auto* previous = std::get_if<UnlinkOutcome>(&moved->receiving_previous);
  // Stops here if the outcome holds the title alternative, as the pointer is dereferenced next.
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->binding.calendar_event_id, "ev-r");
  EXPECT_EQ(previous->title, "Planning");
  EXPECT_EQ(link_of("receiver"), "Kickoff|ev-a");
  EXPECT_EQ(people("receiver"), "ann|5.0 / ann");
  // The receiver's former event is upcoming again.
  const std::string recreated = rows("SELECT id FROM meeting WHERE state = 'scheduled'");
  EXPECT_EQ(scheduled_rows(), recreated + "|ev-r");
  // The test inserted only Bob as a participant; "me" joins when the scheduled row is made. Bob's
  // 9.0 shows that his attendee row kept its time.
  EXPECT_EQ(people(recreated), "bob|9.0 / bob;me");

  auto undone = undo_move_db(pool(), "receiver", *moved);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(*undone, std::vector<std::string>{recreated});
  EXPECT_EQ(link_of("receiver"), "Planning|ev-r");
  EXPECT_EQ(people("receiver"), "bob|9.0 / bob;me");
  EXPECT_EQ(link_of("holder"), "Kickoff call|ev-a");
  EXPECT_EQ(scheduled_rows(), "");
}

TEST_F(CalendarMove, UndoKeepsTitlesTheUserGaveAfterTheMove) {
  auto moved = move();
  ASSERT_TRUE(moved) << moved.error().message;
  set("receiver", "title = 'My notes'");
  set("holder", "title = 'Retitled'");
  // "My notes" differs from the given "Kickoff", and "Retitled" from the "New recording" the move
  // left, so both stay while the event still goes back.
  auto undone = undo_move_db(pool(), "receiver", *moved);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(link_of("receiver"), "My notes|NULL");
  EXPECT_EQ(link_of("holder"), "Retitled|ev-a");
}

TEST_F(CalendarMove, UndoPutsBackTheHoldersTitleWhenItIsThePeopleTitle) {
  auto moved = move();
  ASSERT_TRUE(moved) << moved.error().message;
  set("holder", "title = 'Ann and Me', peopleTitle = 'Ann and Me'");
  // A title equal to peopleTitle does not count as one the user typed, so the undo replaces it
  // although it differs from "New recording".
  auto undone = undo_move_db(pool(), "receiver", *moved);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(link_of("holder"), "Kickoff call|ev-a");
}

class CarriedChoices : public CalendarMove {
protected:
  void SetUp() override {
    CalendarMove::SetUp();
    set("holder", "autoSummarize = 1, summaryProfileId = 'p', summaryPromptId = 'q'");
  }
  // Moves, lets the user change the receiver, and undoes: the receiver's choices.
  std::string after_undo(std::string_view user_change) {
    auto moved = move();
    // Failures are returned as text because gtest's ASSERT macros need a function returning void;
    // the caller's comparison then prints the message.
    if (!moved) return "move failed: " + moved.error().message;
    const std::vector<CarriedChoice> expected = {{"autoSummarize", std::int64_t{1}},
                                                 {"summaryProfileId", std::string("p")},
                                                 {"summaryPromptId", std::string("q")}};
    EXPECT_EQ(moved->carried, expected);
    EXPECT_EQ(choices("receiver"), "1|p|q|NULL");
    set("receiver", user_change);
    auto undone = undo_move_db(pool(), "receiver", *moved);
    if (!undone) return "undo failed: " + undone.error().text();
    return choices("receiver");
  }
};

TEST_F(CarriedChoices, AChoiceTheUserChangedSurvivesTheUndo) {
  // autoSummarize and the profile still have their carried values, so the undo clears them to
  // NULL; the prompt is no longer 'q' and stays.
  EXPECT_EQ(after_undo("summaryPromptId = 'mine'"), "NULL|NULL|mine|NULL");
}

TEST_F(CarriedChoices, ChangingAutoSummarizeKeepsTheProfileToo) {
  // autoSummarize and the profile are undone as a pair: the profile is still the carried 'p', but
  // the changed 0 keeps both. The prompt stands apart, so its untouched 'q' goes back to NULL.
  EXPECT_EQ(after_undo("autoSummarize = 0"), "0|p|NULL|NULL");
}

TEST_F(CarriedChoices, NeverOverwriteWhatTheReceiverHas) {
  set("holder", "agentWorkspaceId = 'w'");
  set("receiver", "autoSummarize = 0, summaryProfileId = 'r1', summaryPromptId = 'r2', "
                  "agentWorkspaceId = 'r3'");
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  // Called without a move around it, on the locked writer's connection. A stored 0 for
  // autoSummarize is a choice too; testing for truth rather than NULL would replace it with the
  // holder's 1.
  auto carried = carry_summary_choices(writer->connection(), "holder", "receiver");
  ASSERT_TRUE(carried) << carried.error().message;
  EXPECT_TRUE(carried->empty());
  EXPECT_EQ(database::testing::rows_text(
                writer->connection(),
                "SELECT autoSummarize, summaryProfileId, summaryPromptId, agentWorkspaceId "
                "FROM meeting WHERE id = 'receiver'"),
            "0|r1|r2|r3");
}

// What happened between the move and its undo, and the undo's refusal.
struct Meanwhile {
  // The name becomes the suffix of the generated test's name, so it has to be unique and made of
  // letters, digits or underscores.
  std::string_view name, sql;
  UndoError::Kind kind;
};

class MoveUndoRefusal : public CalendarMove, public ::testing::WithParamInterface<Meanwhile> {};

TEST_P(MoveUndoRefusal, ChangesNothing) {
  auto moved = move();
  ASSERT_TRUE(moved) << moved.error().message;
  exec(GetParam().sql);
  // Taken after the intervening SQL, so its change is part of the baseline and only writes by the
  // refused undo would show.
  const std::string before = library();
  auto undone = undo_move_db(pool(), "receiver", *moved);
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error().kind, GetParam().kind);
  EXPECT_EQ(library(), before);
}

// After the move the holder has no event, so an event found on it counts as a change; the receiver
// must still hold ev-a, and a new event id alone breaks that key. In the first case both meetings
// are as the move left them, and only the third recording's hold on ev-a stops the undo.
INSTANTIATE_TEST_SUITE_P(
    CalendarMove, MoveUndoRefusal,
    ::testing::Values(
        Meanwhile{"ThirdRecordingTookTheEvent",
                  "INSERT INTO meeting (id, title, startedAt, state, calendarEventId, "
                  "calendarSource, calendarConnectionId, calendarId) VALUES ('third', 'Third', "
                  "300, 'ended', 'ev-a', 'google', 'c1', 'cal')",
                  UndoError::Kind::EventTaken},
        Meanwhile{"HolderDeleted", "DELETE FROM meeting WHERE id = 'holder'",
                  UndoError::Kind::MeetingGone},
        Meanwhile{"ReceiverDeleted", "DELETE FROM meeting WHERE id = 'receiver'",
                  UndoError::Kind::MeetingGone},
        Meanwhile{"HolderBoundMeanwhile",
                  "UPDATE meeting SET calendarEventId = 'ev-z' WHERE id = 'holder'",
                  UndoError::Kind::BindChanged},
        Meanwhile{"ReceiverBoundElsewhere",
                  "UPDATE meeting SET calendarEventId = 'ev-z' WHERE id = 'receiver'",
                  UndoError::Kind::BindChanged}),
    [](const ::testing::TestParamInfo<Meanwhile>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorma::app::calendar_link
