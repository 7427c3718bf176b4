#include "app/calendar_link/link_commands.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/calendar_link/stash.h"
#include "app/calendar_link/testing/assistant_recorder.h"
#include "app/calendar_link/unlink.h"
#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/meetings/option_commands.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar_link {
namespace {

using shell::testing::FakeShell;
using Events = std::vector<std::string>;

// The texts are compared whole, so the order of the domains counts. A link, a move and their undo
// also refresh tags and actionPoints, which a plain unlink leaves alone.
const std::string kLinkChange =
    R"(db:invalidated {"domains":["meetings","imports","upcoming","meetingChrome",)"
    R"("participants","tags","actionPoints","speakers"]})";
const std::string kUnlinkChange =
    R"(db:invalidated {"domains":["meetings","imports","upcoming","meetingChrome",)"
    R"("participants","speakers"]})";

std::string gone(std::string_view id) { return fmt::format(R"(meeting:gone "{}")", id); }

// Keeps each requested card as one line, "id title recording", with "-" for a missing title; for
// example "r1 Planning false". An empty list proves that no card was asked for.
class Cards final : public UndoNotifier {
public:
  void show_undo_notification(AppHandle&, const std::string& meeting_id,
                              const std::optional<std::string>& title, bool recording) override {
    shown.push_back(fmt::format("{} {} {}", meeting_id, title.value_or("-"), recording));
  }
  std::vector<std::string> shown;
};

using Assistant = testing::AssistantRecorder;

// A library with one calendar account whose calendar is selected, and the
// link commands called as the front end calls them.
class LinkCommands : public database::testing::LibraryTest {
protected:
  LinkCommands() : runtime_(1, 1), app_(shell_, runtime_) {}

  // The pool goes into the state before the state is registered, and the stash and both hooks are
  // in place before a command can look them up. The hooks are registered under their interface
  // types, since that is how they are found. The connection row is inserted before the calendar
  // row that names it.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    register_unlink_stash(app_);
    app_.manage<UndoNotifier>(cards_);
    app_.manage<meetings::MeetingAssistantHook>(assistant_);
    exec("INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
         "VALUES ('c1', 'google', 'ann@example.com', 1, 1);"
         "INSERT INTO calendar_source_state (connectionId, calendarId, selected) "
         "VALUES ('c1', 'cal', 1)");
  }
  // Lets queued work finish while the app handle, the shell and the database it may use still
  // exist.
  void TearDown() override { testing::drain(runtime_); }

  // A 'scheduled' row of event `event_id`, starting in an hour.
  void scheduled(std::string_view id, std::string_view event_id, std::string_view title) {
    // Repeated placeholders keep the pairs equal: {3} is both startedAt and scheduledStartAt, {2}
    // both title and scheduledTitle. Values are pasted in unescaped, so a title with a single
    // quote would break the statement.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, "
                     "calendarEventId, calendarSource, calendarConnectionId, calendarId, "
                     "scheduledStartAt, scheduledEndAt, scheduledTitle) VALUES ('{0}', '{2}', "
                     "{3}, {4}, 'scheduled', 'calendar', '{1}', 'google', 'c1', 'cal', {3}, {4}, "
                     "'{2}')",
                     id, event_id, title, now_ + 3600, now_ + 7200));
  }
  // Starts at now + 3500 and ends at now + 3600, so it begins 100 seconds before the events made
  // by scheduled() and ends just as they start.
  void recording(std::string_view id, std::string_view title, std::string_view state = "ended") {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
                     "('{}', '{}', {}, {}, '{}')",
                     id, title, now_ + 3500, now_ + 3600, state));
  }

  // Picks the handler by name, with the pending check as the fallback. A command added to the
  // tests needs its own line here, or its calls would end up in that check.
  CommandResult call(const std::string& name, Json args) {
    CommandContext context(name, std::move(args), "main", app_);
    if (name == "calendar_link_meeting") return calendar_link_meeting_command(context);
    if (name == "calendar_move_link") return calendar_move_link_command(context);
    if (name == "calendar_unlink_meeting") return calendar_unlink_meeting_command(context);
    if (name == "calendar_undo_link_change") return calendar_undo_link_change_command(context);
    if (name == "db_fetch_link_candidates") return db_fetch_link_candidates_command(context);
    return calendar_has_pending_undo_command(context);
  }
  bool pending(std::string_view id) {
    auto answer = call("calendar_has_pending_undo", Json{{"meetingId", id}});
    // A failed or non-boolean answer is recorded as a test failure; a failed one then reads as
    // false, so the error is not dereferenced.
    EXPECT_TRUE(answer && answer->is_boolean());
    return answer && answer->get<bool>();
  }
  // Success becomes the empty string, so a single comparison covers both outcomes.
  std::string undo_error(std::string_view id) {
    auto answer = call("calendar_undo_link_change", Json{{"meetingId", id}});
    return answer ? "" : answer.error().message;
  }
  // Drops events of other kinds and keeps the order of the rest. The index comes from emitted(),
  // so it relies on emitted_text() listing the same events in the same order.
  Events events_since(std::size_t from) const {
    const auto all = shell_.emitted_text();
    Events picked;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].starts_with("db:invalidated") || all[i].starts_with("meeting:gone"))
        picked.push_back(all[i]);
    return picked;
  }
  std::size_t emitted() const { return shell_.emitted().size(); }

  // Read once per test, so rows inserted in different seconds still have exact distances between
  // their times.
  const long now_ = static_cast<long>(std::time(nullptr));
  // The shell and the runtime are declared before the app handle because it is built from both,
  // and members are initialised in declaration order.
  FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<Cards> cards_ = std::make_shared<Cards>();
  std::shared_ptr<Assistant> assistant_ = std::make_shared<Assistant>();
};

// An id that no meeting has gets the same text as a meeting without an entry: with nothing
// stashed, the undo does not report the meeting as missing.
TEST_F(LinkCommands, AnUndoWithoutAChangeAnswersNothingToUndo) {
  recording("r1", "Standup");
  EXPECT_EQ(undo_error("r1"), "nothing to undo for this meeting");
  EXPECT_EQ(undo_error("unknown"), "nothing to undo for this meeting");
  EXPECT_FALSE(pending("r1"));
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(LinkCommands, AMoveWithoutAnEventIdFailsBeforeAnyDatabaseWork) {
  recording("r1", "Receiver");
  // Three shapes that do not read as an event key: an object without eventId, an array and a bare
  // string.
  for (const Json& key : {Json{{"source", "google"}}, Json::array({"a", "b"}), Json("ev1")}) {
    auto answer = call("calendar_move_link",
                       Json{{"meetingId", "r1"}, {"holderId", "h1"}, {"eventKey", key}});
    ASSERT_FALSE(answer) << key.dump();
    EXPECT_TRUE(answer.error().message.starts_with(
        "invalid args `eventKey` for command `calendar_move_link`: "))
        << answer.error().message;
  }
  // Leaving the key out is a different failure with its own text, raised while the argument is
  // fetched and not while it is parsed.
  auto missing = call("calendar_move_link", Json{{"meetingId", "r1"}, {"holderId", "h1"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command calendar_move_link missing required key eventKey");
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_FALSE(pending("r1"));
}

// Covers the whole round trip: the link gives the recording the event's title and takes the
// scheduled row away, and the undo brings back the old title and clears the binding.
TEST_F(LinkCommands, LinkingATitledRecordingIsUndoneBackToItsTitle) {
  recording("r1", "Standup notes");
  scheduled("s1", "ev1", "Planning");
  auto linked =
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}});
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(*linked, OrderedJson(true));
  // The consumed scheduled row is announced as gone before the general refresh, and the comparison
  // pins that order.
  EXPECT_EQ(events_since(0), (Events{gone("s1"), kLinkChange}));
  EXPECT_EQ(rows("SELECT title, calendarEventId FROM meeting WHERE id = 'r1'"), "Planning|ev1");
  EXPECT_TRUE(pending("r1"));
  // The assistant hook is reached through queued work, so the runtime is drained before its calls
  // are read.
  testing::drain(runtime_);
  EXPECT_EQ(assistant_->calls, std::vector<std::string>{"r1 -"});

  const auto before = emitted();
  EXPECT_EQ(undo_error("r1"), "");
  EXPECT_EQ(rows("SELECT title, calendarEventId IS NULL FROM meeting WHERE id = 'r1'"),
            "Standup notes|1");
  // Only the last event is pinned here, which leaves room for others before it.
  const Events after = events_since(before);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), kLinkChange);
  EXPECT_FALSE(pending("r1"));
  // An undo uses up its entry, so a second one finds nothing.
  EXPECT_EQ(undo_error("r1"), "nothing to undo for this meeting");
}

// The link set the title to "Planning". The edit makes it differ from what the link gave, so the
// undo takes the event away but leaves the typed title in place.
TEST_F(LinkCommands, UndoingALinkKeepsATitleTypedAfterIt) {
  recording("r1", "Standup notes");
  scheduled("s1", "ev1", "Planning");
  ASSERT_TRUE(
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}}));
  exec("UPDATE meeting SET title = 'Planning, with the budget' WHERE id = 'r1'");
  EXPECT_EQ(undo_error("r1"), "");
  EXPECT_EQ(rows("SELECT title, calendarEventId IS NULL FROM meeting WHERE id = 'r1'"),
            "Planning, with the budget|1");
  // The event is upcoming again under its own title, not the one typed on the recording.
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE state = 'scheduled'"), "Planning");
}

// "New recording" is not a title worth going back to, so the answer is false. The entry put in by
// hand describes an earlier link and has to go, since the binding it refers to has been replaced.
TEST_F(LinkCommands, LinkingAnUntitledRecordingOffersNoUndoAndDropsAnOlderOne) {
  recording("r1", "New recording");
  scheduled("s1", "ev1", "Planning");
  unlink_stash_of(app_)->put("r1", Linked{"old", {"ev0", {}, {}, {}}, "Event zero"});
  auto linked =
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}});
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(*linked, OrderedJson(false));
  EXPECT_FALSE(pending("r1"));
  // The recording had no event before the link, so nothing returns to the upcoming list, and s1
  // itself was consumed.
  EXPECT_EQ(rows("SELECT id FROM meeting WHERE state = 'scheduled'"), "");
}

// Linking a meeting to itself is refused. An older undo entry must survive that, because the
// binding it describes has not changed.
TEST_F(LinkCommands, AFailedLinkChangesNeitherTheStashNorTheWindows) {
  recording("r1", "Standup");
  unlink_stash_of(app_)->put("r1", Linked{"old", {"ev0", {}, {}, {}}, "Event zero"});
  auto linked =
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "r1"}});
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, "Cannot link a meeting to itself");
  EXPECT_TRUE(pending("r1"));
  EXPECT_TRUE(shell_.emitted().empty());
}

// The second link takes the recording from ev1 to ev2. Its undo entry has to hold the first event,
// not just the title, for the way back to work.
TEST_F(LinkCommands, RelinkingIsUndoneBackToTheFirstEvent) {
  recording("r1", "Standup");
  scheduled("s1", "ev1", "Planning");
  scheduled("s2", "ev2", "Review");
  ASSERT_TRUE(
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}}));
  auto relinked =
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s2"}});
  ASSERT_TRUE(relinked) << relinked.error().message;
  EXPECT_EQ(*relinked, OrderedJson(true));
  EXPECT_EQ(rows("SELECT calendarEventId FROM meeting WHERE id = 'r1'"), "ev2");
  // The event left is upcoming again.
  EXPECT_EQ(rows("SELECT calendarEventId FROM meeting WHERE state = 'scheduled'"), "ev1");

  EXPECT_EQ(undo_error("r1"), "");
  // The undo goes back one step: the title is "Planning" from the first link, not the original
  // "Standup". The two events have swapped places, with ev2 upcoming again.
  EXPECT_EQ(rows("SELECT title, calendarEventId FROM meeting WHERE id = 'r1'"), "Planning|ev1");
  EXPECT_EQ(rows("SELECT calendarEventId FROM meeting WHERE state = 'scheduled'"), "ev2");
  // The second link replaced the entry of the first, so no further step back is left.
  EXPECT_FALSE(pending("r1"));
}

// The front end's unlink is quiet: no card appears, but the entry is stored and the undo command
// can use it.
TEST_F(LinkCommands, AnUnlinkFromTheFrontEndShowsNoCardAndIsUndone) {
  recording("r1", "Standup");
  scheduled("s1", "ev1", "Planning");
  ASSERT_TRUE(
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}}));

  const auto before = emitted();
  auto unlinked = call("calendar_unlink_meeting", Json{{"meetingId", "r1"}});
  ASSERT_TRUE(unlinked) << unlinked.error().message;
  EXPECT_TRUE(unlinked->is_null());
  // An unlink adds a scheduled row and removes none, so no meeting is announced as gone.
  EXPECT_EQ(events_since(before), Events{kUnlinkChange});
  EXPECT_TRUE(cards_->shown.empty());
  EXPECT_TRUE(pending("r1"));
  // The id is read back from the table, since the link deleted s1 and the row found here was made
  // by the unlink.
  const std::string recreated = rows("SELECT id FROM meeting WHERE state = 'scheduled'");
  ASSERT_FALSE(recreated.empty()) << "the event is upcoming again";

  const auto undo_from = emitted();
  EXPECT_EQ(undo_error("r1"), "");
  EXPECT_EQ(rows("SELECT calendarEventId FROM meeting WHERE id = 'r1'"), "ev1");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting WHERE state = 'scheduled'"), "0");
  // The undo consumes the recreated row, so that row's id is announced as gone, followed by the
  // wider refresh that a link causes.
  EXPECT_EQ(events_since(undo_from), (Events{gone(recreated), kLinkChange}));
  EXPECT_EQ(undo_error("r1"), "nothing to undo for this meeting");
}

// The refusal comes before any write, so there is neither an entry to undo nor an event to emit.
TEST_F(LinkCommands, UnlinkingAMeetingWithoutEventFailsWithItsText) {
  recording("r1", "Standup");
  auto unlinked = call("calendar_unlink_meeting", Json{{"meetingId", "r1"}});
  ASSERT_FALSE(unlinked);
  EXPECT_EQ(unlinked.error().message, "Meeting r1 is not linked to a calendar event");
  EXPECT_FALSE(pending("r1"));
  EXPECT_TRUE(shell_.emitted().empty());
}

// The row is deleted directly in the database, so the stash still holds the unlink when the undo
// runs. Such an undo can never succeed later, so the refusal also drops the entry.
TEST_F(LinkCommands, AnUndoRefusedBecauseTheMeetingIsGoneDropsTheEntry) {
  recording("r1", "Standup");
  scheduled("s1", "ev1", "Planning");
  ASSERT_TRUE(
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}}));
  ASSERT_TRUE(call("calendar_unlink_meeting", Json{{"meetingId", "r1"}}));
  exec("DELETE FROM meeting WHERE id = 'r1'");
  EXPECT_EQ(undo_error("r1"), "meeting no longer exists");
  EXPECT_FALSE(pending("r1"));
}

// The same deletion, but the entry is for a link and not an unlink. Undoing a link means unlinking
// an expected event, and a missing row then counts as a changed binding, hence the different text.
TEST_F(LinkCommands, AnUndoOfALinkAfterTheMeetingVanishedAnswersBindChanged) {
  recording("r1", "Standup");
  scheduled("s1", "ev1", "Planning");
  ASSERT_TRUE(
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}}));
  exec("DELETE FROM meeting WHERE id = 'r1'");
  EXPECT_EQ(undo_error("r1"),
            "meeting's calendar bind changed since, so the undo no longer applies");
  EXPECT_FALSE(pending("r1"));
}

// Sets a failure that may pass apart from a refusal: after a database error the entry has to stay,
// or the user would lose the undo for good.
TEST_F(LinkCommands, AnUndoThatFailsInTheDatabaseKeepsTheEntryForARetry) {
  recording("r1", "Standup");
  scheduled("s1", "ev1", "Planning");
  ASSERT_TRUE(
      call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}}));
  ASSERT_TRUE(call("calendar_unlink_meeting", Json{{"meetingId", "r1"}}));
  // Renaming the table makes the statements on attendees fail partway through the undo.
  exec("ALTER TABLE meeting_attendee RENAME TO meeting_attendee_away");
  const std::string failed = undo_error("r1");
  EXPECT_NE(failed, "");
  EXPECT_NE(failed, "nothing to undo for this meeting");
  EXPECT_TRUE(pending("r1")) << failed;
  // The binding is still empty, so the failed attempt left no half-restored link behind.
  EXPECT_EQ(rows("SELECT calendarEventId IS NULL FROM meeting WHERE id = 'r1'"), "1");

  exec("ALTER TABLE meeting_attendee_away RENAME TO meeting_attendee");
  EXPECT_EQ(undo_error("r1"), "");
  EXPECT_EQ(rows("SELECT calendarEventId FROM meeting WHERE id = 'r1'"), "ev1");
}

// A move takes the event from one recording to another in a single step, and the undo belongs to
// the receiver from then on.
TEST_F(LinkCommands, AMoveHandsTheUndoToTheReceiverAndIsUndone) {
  recording("holder", "Holder notes");
  recording("receiver", "Receiver notes");
  scheduled("s1", "ev1", "Planning");
  ASSERT_TRUE(
      call("calendar_link_meeting", Json{{"meetingId", "holder"}, {"scheduledMeetingId", "s1"}}));
  ASSERT_TRUE(pending("holder"));
  // These four fields match what scheduled() writes, and so the binding that the holder took over
  // from s1.
  const Json key = {
      {"eventId", "ev1"}, {"source", "google"}, {"connectionId", "c1"}, {"calendarId", "cal"}};

  const auto before = emitted();
  auto moved = call("calendar_move_link",
                    Json{{"meetingId", "receiver"}, {"holderId", "holder"}, {"eventKey", key}});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(moved->is_null());
  // No scheduled row is consumed on the way, so the general refresh is the only event of interest.
  EXPECT_EQ(events_since(before), Events{kLinkChange});
  // The holder's own entry described a link it no longer has, so it is gone once the receiver has
  // one.
  EXPECT_TRUE(pending("receiver"));
  EXPECT_FALSE(pending("holder"));
  EXPECT_EQ(rows("SELECT id FROM meeting WHERE calendarEventId = 'ev1'"), "receiver");

  // The undo gives the event back to the holder instead of making it upcoming, and the receiver
  // gets its old title back.
  EXPECT_EQ(undo_error("receiver"), "");
  EXPECT_EQ(rows("SELECT id FROM meeting WHERE calendarEventId = 'ev1'"), "holder");
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE id = 'receiver'"), "Receiver notes");
  EXPECT_FALSE(pending("receiver"));
}

// The key parses, since eventId alone is enough, but it names an event the holder does not have.
// The move fails without touching the holder's entry or creating one for the receiver.
TEST_F(LinkCommands, AMoveOfAStaleCandidateFailsAndKeepsBothEntries) {
  recording("holder", "Holder notes");
  recording("receiver", "Receiver notes");
  scheduled("s1", "ev1", "Planning");
  ASSERT_TRUE(
      call("calendar_link_meeting", Json{{"meetingId", "holder"}, {"scheduledMeetingId", "s1"}}));
  const auto before = emitted();
  auto moved = call("calendar_move_link", Json{{"meetingId", "receiver"},
                                               {"holderId", "holder"},
                                               {"eventKey", Json{{"eventId", "other"}}}});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "The other recording's calendar link has changed.");
  EXPECT_TRUE(pending("holder"));
  EXPECT_FALSE(pending("receiver"));
  EXPECT_EQ(events_since(before), Events{});
}

TEST_F(LinkCommands, CandidatesAreListedAsTheFrontEndReadsThem) {
  recording("r1", "Standup");
  // Having no candidates is a success with an empty array, not null and not an error.
  auto none = call("db_fetch_link_candidates", Json{{"meetingId", "r1"}});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, OrderedJson::array());

  // Inserted by hand because scheduled() writes no meetingUrl. The start equals the recording's
  // own, now + 3500.
  exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source, calendarEventId, "
                   "calendarSource, calendarConnectionId, calendarId, meetingUrl, "
                   "scheduledStartAt) VALUES ('s1', 'Planning', {0}, 'scheduled', 'calendar', "
                   "'ev1', 'google', 'c1', 'cal', 'https://meet.google.com/abc-defg-hij', {0})",
                   now_ + 3500));
  auto found = call("db_fetch_link_candidates", Json{{"meetingId", "r1"}});
  ASSERT_TRUE(found) << found.error().message;
  // The dump is compared as text, which pins the order of the keys and the start time written as a
  // floating-point number with ".0". Doubled braces are fmt's escape for single ones.
  EXPECT_EQ(found->dump(), fmt::format(R"([{{"id":"s1","title":"Planning","startsAt":{}.0,)"
                                       R"("holderStartedAt":null,"eventKey":null}}])",
                                       now_ + 3500));

  // An unknown meeting is an error, unlike a known one without candidates.
  auto unknown = call("db_fetch_link_candidates", Json{{"meetingId", "nope"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Meeting nope not found");
  EXPECT_TRUE(shell_.emitted().empty());
}

// Starts with r1 already linked to ev1, so the stash holds the entry of that link before a card is
// acted on.
class NotificationUnlink : public LinkCommands {
protected:
  void SetUp() override {
    LinkCommands::SetUp();
    recording("r1", "Standup");
    scheduled("s1", "ev1", "Planning");
    ASSERT_TRUE(
        call("calendar_link_meeting", Json{{"meetingId", "r1"}, {"scheduledMeetingId", "s1"}}));
  }
  // The same four fields that scheduled() gave ev1; a difference in one of them would make the
  // card stale.
  const calendar::CalendarEventKey card_key_{"ev1", "google", "c1", "cal"};
};

// In contrast to the front end's quiet unlink, this one asks for an undo card. It carries
// "Planning", the title r1 had when it was unlinked.
TEST_F(NotificationUnlink, TheCardsEventIsUnlinkedAndAnUndoCardShown) {
  notification_unlink(app_, "r1", card_key_);
  EXPECT_EQ(rows("SELECT calendarEventId IS NULL FROM meeting WHERE id = 'r1'"), "1");
  EXPECT_EQ(cards_->shown, std::vector<std::string>{"r1 Planning false"});
  EXPECT_TRUE(pending("r1"));
}

// Without a key there is nothing to compare, so the current binding is removed whatever event it
// names.
TEST_F(NotificationUnlink, ACardWithoutEventUnlinksWhateverIsBound) {
  notification_unlink(app_, "r1", std::nullopt);
  EXPECT_EQ(rows("SELECT calendarEventId IS NULL FROM meeting WHERE id = 'r1'"), "1");
  EXPECT_EQ(cards_->shown, std::vector<std::string>{"r1 Planning false"});
}

TEST_F(NotificationUnlink, AStaleCardOnlyLogs) {
  vorma::testing::LogCapture logs;
  const auto before = emitted();
  // Reading an entry through take() removes it, so it is put back before the call. The second
  // take() below must then return an equal entry, which shows that the stale card left it alone.
  const auto stash_before = unlink_stash_of(app_)->take("r1");
  ASSERT_TRUE(stash_before);
  unlink_stash_of(app_)->put("r1", *stash_before);
  notification_unlink(app_, "r1", calendar::CalendarEventKey{"ev-old", "google", "c1", "cal"});
  EXPECT_TRUE(logs.contains(
      "Notification unlink ignored \u2014 bind changed since the card fired (card ev-old)"));
  EXPECT_EQ(rows("SELECT calendarEventId FROM meeting WHERE id = 'r1'"), "ev1");
  EXPECT_EQ(unlink_stash_of(app_)->take("r1"), stash_before);
  EXPECT_TRUE(cards_->shown.empty());
  // Counts events of every kind, so this is stricter than a check through events_since().
  EXPECT_EQ(emitted(), before);
}

// notification_unlink returns nothing, so the log is where a failure shows. With no key given, a
// missing meeting is reported as not found and not as a changed binding.
TEST_F(NotificationUnlink, AFailureIsLoggedNotReported) {
  vorma::testing::LogCapture logs;
  notification_unlink(app_, "nope", std::nullopt);
  EXPECT_TRUE(logs.contains("Notification unlink failed: Meeting nope not found"));
  EXPECT_TRUE(cards_->shown.empty());
}

} // namespace
} // namespace vorma::app::calendar_link
