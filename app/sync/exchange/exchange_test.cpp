// Two desktops exchanging changes through the local sync server, each
// running the exchange steps of its ticks in turn.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/sync/engine/outbox.h"
#include "app/sync/exchange/testing/two_engines.h"
#include "app/sync/gather/gather_changes.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync {
namespace {

class ExchangeTest : public testing::TwoEngines {
protected:
  // Every synced part of a meeting on `desk`, as text.
  std::string meeting_text(testing::Desktop& desk, const std::string& id) {
    // The `#` marks keep the parts apart, so a summary missing on one desktop cannot be made up
    // for by a note that reads the same. Columns come out joined by `|` and rows by `;`. The
    // embedding is compared by length only, and lines are sorted by start time so that both
    // desktops list them alike.
    return rows(desk, fmt::format("SELECT title, state FROM meeting WHERE id = '{0}'", id)) + "#" +
           rows(desk, fmt::format("SELECT id, text, wordTimings, length(embedding) FROM segment "
                                  "WHERE meetingId = '{0}' ORDER BY startTime",
                                  id)) +
           "#" +
           rows(desk, fmt::format("SELECT content FROM summary WHERE meetingId = '{0}'", id)) +
           "#" + rows(desk, fmt::format("SELECT text FROM note WHERE meetingId = '{0}'", id)) +
           "#" +
           rows(desk, fmt::format("SELECT a.description FROM action_point a JOIN "
                                  "action_point_meeting l ON l.actionPointId = a.id "
                                  "WHERE l.meetingId = '{0}'",
                                  id)) +
           "#" +
           rows(desk, fmt::format("SELECT t.name FROM tag t JOIN meeting_tag mt ON mt.tagId = t.id "
                                  "WHERE mt.meetingId = '{0}'",
                                  id));
  }

  // The clock B holds for one field of a row.
  std::optional<vorma::sync::Hlc> field_clock(testing::Desktop& desk, std::string_view tbl,
                                              std::string_view pk, std::string_view field) {
    const std::string text =
        rows(desk, fmt::format("SELECT json_extract(clocks, '$.{}') FROM sync_row WHERE tbl = '{}' "
                               "AND pk = '{}'",
                               field, tbl, pk));
    // Text that does not parse as a clock gives nullopt, so tests assert on the result before they
    // compare clocks.
    auto parsed = vorma::sync::parse_hlc(text);
    if (!parsed) return std::nullopt;
    return *parsed;
  }

  // The synced tables of a library and the row records, for "nothing changed".
  std::string library_dump(testing::Desktop& desk) {
    std::string out;
    // Each listing has a fixed order, so two dumps of the same content are equal as strings. The
    // `sync_row` hashes and clocks are included because a message applied again could leave the
    // visible tables alike and still restamp a row.
    for (const char* sql :
         {"SELECT * FROM meeting ORDER BY id", "SELECT * FROM segment ORDER BY id",
          "SELECT * FROM summary ORDER BY id", "SELECT * FROM note ORDER BY id",
          "SELECT * FROM action_point ORDER BY id",
          "SELECT * FROM action_point_meeting ORDER BY 1, 2", "SELECT * FROM tag ORDER BY id",
          "SELECT * FROM meeting_tag ORDER BY 1, 2", "SELECT * FROM dictation ORDER BY id",
          "SELECT tbl, pk, hex(hashes), clocks FROM sync_row ORDER BY 1, 2",
          "SELECT count(*) FROM sync_pending_row"})
      out += rows(desk, sql) + "\n";
    return out;
  }

  // Runs only A's gathering, leaving what it queued in the outbox.
  void gather_only(testing::Desktop& desk, std::uint64_t at) {
    // `gather_changes` is called here without the tick around it, so the engine lock that the tick
    // would hold is taken by hand.
    auto held = desk.engine->lock();
    auto done = gather_changes(*desk.engine, desk.engine->clock, at);
    ASSERT_TRUE(done) << done.error();
  }

  // Seeded lines are named after their meeting and counted from 0, so the second line of meeting M
  // is `M-s1`.
  std::string first_line(const std::string& meeting) { return meeting + "-s0"; }
};

bool later_than(const vorma::sync::Hlc& a, const vorma::sync::Hlc& b) {
  // Time decides first and the counter only breaks a tie: (100, 2) is later than (100, 1), and
  // (101, 0) is later than both. The node is left out, so two stamps that differ only by node are
  // not later than each other in either direction.
  return std::tie(a.wall_ms, a.counter) > std::tie(b.wall_ms, b.counter);
}

TEST_F(ExchangeTest, AFinishedMeetingAndADictationReachBAsCopiesWithAsOrigin) {
  const std::string meeting = seed_meeting(a, 3);
  const std::string dictation = seed_dictation(a, "buy milk");
  exchange(later(0));

  EXPECT_EQ(meeting_text(b, meeting), meeting_text(a, meeting));
  // The comparison above would also hold if both sides were empty, so one line is pinned down: its
  // text, its word timings and an embedding of length 1024.
  EXPECT_NE(meeting_text(b, meeting).find("line 2|[[0,0.5]]|1024"), std::string::npos)
      << meeting_text(b, meeting);
  EXPECT_EQ(rows(b, fmt::format("SELECT text FROM dictation WHERE id = '{}'", dictation)),
            "buy milk");
  EXPECT_EQ(rows(b, fmt::format("SELECT origin FROM sync_sent WHERE meetingId = '{}'", meeting)),
            a.hex());
  EXPECT_EQ(rows(b, fmt::format("SELECT origin FROM sync_dictation_sent WHERE dictationId = '{}'",
                                dictation)),
            a.hex());
  // Nothing is left to send or apply on either side.
  for (testing::Desktop* desk : {&a, &b}) {
    EXPECT_EQ(rows(*desk, "SELECT count(*) FROM sync_outbox"), "0");
    EXPECT_EQ(rows(*desk, "SELECT count(*) FROM sync_inbox WHERE state = 'pending'"), "0");
  }
}

TEST_F(ExchangeTest, WhatAHeldBeforeBJoinedReachesBAsSnapshots) {
  const std::string meeting = seed_meeting(a, 2);
  const std::string dictation = seed_dictation(a, "older note");
  owe_everything(a, b);
  // Capturing has to start before the exchange, because entries leave `sync_outbox` once they are
  // sent and their kinds could not be read afterwards.
  capture_outbox(a);
  exchange(later(0));

  // Exactly two messages of the same kind went out, matching the one meeting and the one dictation
  // seeded above.
  EXPECT_EQ(rows(a, "SELECT kind FROM test_sent ORDER BY rowid"), "2;2");
  EXPECT_EQ(meeting_text(b, meeting), meeting_text(a, meeting));
  EXPECT_EQ(rows(b, fmt::format("SELECT origin FROM sync_sent WHERE meetingId = '{}'", meeting)),
            a.hex());
  EXPECT_EQ(rows(b, fmt::format("SELECT origin FROM sync_dictation_sent WHERE dictationId = '{}'",
                                dictation)),
            a.hex());
  // Both owed tables must be empty again, since a row left behind would mean that a copy still
  // counts as unsent.
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_owed"), "0");
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_owed_dictation"), "0");
}

TEST_F(ExchangeTest, AnEditedLineTravelsAloneWithANewerClock) {
  const std::string meeting = seed_meeting(a, 3);
  exchange(later(0));
  const std::string line = first_line(meeting);
  const auto before = field_clock(b, "segment", line, "text");
  ASSERT_TRUE(before);

  // Started only after the first exchange, so the capture holds the edit and not the message that
  // first carried the meeting.
  capture_outbox(a);
  exec(a, fmt::format("UPDATE segment SET text = 'line 0, corrected' WHERE id = '{}'", line));
  // The mark carries the meeting's id and not the line's, although only a line was changed.
  // Narrowing it down to the one row is left to gathering.
  ASSERT_EQ(rows(a, fmt::format("SELECT count(*) FROM sync_dirty WHERE id = '{}'", meeting)), "1")
      << "the edit was not marked";
  exchange(later(60'000));

  const auto sent = sent_changesets(a);
  // One changeset with one row shows that the meeting row and the two untouched lines were not
  // sent along.
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].rows.size(), 1u);
  EXPECT_EQ(sent[0].rows[0].tbl + "/" + sent[0].rows[0].pk, "segment/" + line);
  EXPECT_EQ(rows(b, fmt::format("SELECT text FROM segment WHERE id = '{}'", line)),
            "line 0, corrected");
  const auto after = field_clock(b, "segment", line, "text");
  ASSERT_TRUE(after);
  EXPECT_TRUE(later_than(*after, *before));
  // B stores the clock it received, with A as the node, and does not stamp the row as its own
  // edit. Otherwise the two sides would hold different clocks for the same value.
  EXPECT_EQ(after->node, a.engine->device_id);
  // The other lines kept their clocks.
  EXPECT_EQ(field_clock(b, "segment", meeting + "-s1", "text")->wall_ms,
            field_clock(a, "segment", meeting + "-s1", "text")->wall_ms);
}

// Both ends edit one line's text; each case runs the first editor's tick,
// then the second's, then both again.
TEST_F(ExchangeTest, AFieldEditedOnBothEndsEndsAtTheLaterClockOnBoth) {
  struct Case {
    const char* name;
    bool a_first;    // A edits and ticks before B
    bool same_stamp; // both clocks stamp the same time and counter
  };
  // The case that pushes both clocks ahead stands last, because the engines and their clocks are
  // shared by all the cases and a later one would start from the advanced stamp. Each case seeds a
  // meeting of its own.
  for (const Case& c : {Case{"A then B", true, false}, Case{"B then A", false, false},
                        Case{"same time and counter", true, true}}) {
    SCOPED_TRACE(c.name);
    const std::string meeting = seed_meeting(a, 1);
    exchange(later(0));
    const std::string line = first_line(meeting);
    // The second editor ticks 5,000 ms after the first, except in the tied case, where both tick
    // at `t1`.
    const std::uint64_t t1 = later(2 * kHourMs), t2 = later(2 * kHourMs + 5'000);
    if (c.same_stamp) {
      // Both clocks run ahead of the wall clock at one stamp, so both edits
      // are stamped with the same time and counter.
      const std::uint64_t ahead = t1 + 60'000;
      for (testing::Desktop* desk : {&a, &b}) {
        auto held = desk->engine->lock();
        desk->engine->clock.wall_ms = ahead;
        desk->engine->clock.counter = 7;
      }
    }
    // The rest of the case is written in terms of who edits first, so one body covers both
    // directions.
    testing::Desktop& first = c.a_first ? a : b;
    testing::Desktop& second = c.a_first ? b : a;
    exec(first, fmt::format("UPDATE segment SET text = 'first' WHERE id = '{}'", line));
    (void)tick(first, t1);
    // Gathering comes before collecting within a tick, so the second editor stamps its own edit
    // before it takes in the first one's. That makes this a real conflict and not an edit on top
    // of a value already received.
    exec(second, fmt::format("UPDATE segment SET text = 'second' WHERE id = '{}'", line));
    (void)tick(second, c.same_stamp ? t1 : t2);
    (void)tick(first, t2);
    (void)tick(second, t2);

    // Without a tie the later edit wins, whichever desktop made it.
    std::string winner = "second";
    if (c.same_stamp) {
      const auto fa = field_clock(a, "segment", line, "text");
      ASSERT_TRUE(fa);
      // With time and counter equal, the greater device id decides. Both sides can work that out
      // alone, which is why they settle on the same text without another message.
      winner = first.hex() > second.hex() ? "first" : "second";
    }
    for (testing::Desktop* desk : {&a, &b})
      EXPECT_EQ(rows(*desk, fmt::format("SELECT text FROM segment WHERE id = '{}'", line)), winner)
          << (desk == &a ? "on A" : "on B");
    const auto ca = field_clock(a, "segment", line, "text");
    const auto cb = field_clock(b, "segment", line, "text");
    ASSERT_TRUE(ca && cb);
    // Equal text is not enough. If the clocks differed, the next edit of this line could be judged
    // differently on each side.
    EXPECT_EQ(vorma::sync::format_hlc(*ca), vorma::sync::format_hlc(*cb));
  }
}

TEST_F(ExchangeTest, AMeetingDeletedOnBNeverReturns) {
  const std::string meeting = seed_meeting(a, 2);
  exchange(later(0));
  ASSERT_EQ(rows(b, fmt::format("SELECT count(*) FROM meeting WHERE id = '{}'", meeting)), "1");
  exec(b, fmt::format("DELETE FROM meeting WHERE id = '{}'", meeting));

  // A does not know of the deletion yet, so it sends a changed line and a changed title for a
  // meeting that B no longer has.
  exec(a, fmt::format("UPDATE segment SET text = 'after the delete' WHERE id = '{}'",
                      first_line(meeting)));
  exec(a, fmt::format("UPDATE meeting SET title = 'Renamed' WHERE id = '{}'", meeting));
  // The second exchange gives each side a turn after it has seen the other's first answer, so a
  // meeting that came back with a delay would show up too.
  exchange(later(60'000));
  exchange(later(120'000));

  EXPECT_EQ(rows(b, fmt::format("SELECT count(*) FROM meeting WHERE id = '{}'", meeting)), "0");
  EXPECT_EQ(rows(b, fmt::format("SELECT count(*) FROM segment WHERE meetingId = '{}'", meeting)),
            "0");
  // Lines whose meeting is missing can be parked in this table. Here they must be dropped, because
  // the meeting they would wait for was deleted.
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_pending_row"), "0");
  // A keeps its own.
  EXPECT_EQ(rows(a, fmt::format("SELECT title FROM meeting WHERE id = '{}'", meeting)), "Renamed");
}

TEST_F(ExchangeTest, ARedactionOnABlanksTheLineOnB) {
  const std::string meeting = seed_meeting(a, 2);
  exchange(later(0));
  const std::string line = first_line(meeting);
  // Only the flag is set here, and the text is not touched by this statement.
  exec(a, fmt::format("UPDATE segment SET redacted = 1 WHERE id = '{}'", line));
  exchange(later(60'000));

  // The expected `1|` is the flag, the separator and an empty text. `coalesce` makes a null text
  // and an empty one count alike.
  EXPECT_EQ(rows(b, fmt::format("SELECT redacted, coalesce(text, '') FROM segment WHERE id = '{}'",
                                line)),
            "1|");
  // The neighbouring line keeps its text, so the blanking stays with the redacted row.
  EXPECT_EQ(rows(b, fmt::format("SELECT text FROM segment WHERE id = '{}-s1'", meeting)), "line 1");
}

TEST_F(ExchangeTest, ALineBeforeItsMeetingIsParkedAndReplayed) {
  const std::string meeting = seed_meeting(a, 2);
  // Only gathering runs, so the message is still in the outbox, where it can be cut in two before
  // anything is uploaded.
  gather_only(a, later(0));
  // Split the gathered message: the lines go first, the meeting after them.
  const auto queued = rows(a, "SELECT count(*) FROM sync_outbox");
  ASSERT_EQ(queued, "1");
  // `parts[0]` takes the lines and `parts[1]` everything else, including the origins and refs.
  std::vector<vorma::sync::Changeset> parts(2);
  {
    // The writer is held inside this block only. `queue_part` below asks for the same database's
    // writer, so it has to be released first.
    auto writer = a.db->lock_writer();
    ASSERT_TRUE(writer);
    auto stmt = writer->connection().prepare("SELECT payload FROM sync_outbox");
    ASSERT_TRUE(stmt && *stmt->step());
    auto blob = stmt->column_blob(0);
    // The payload is stored as a message body, so it is unwrapped before the changeset inside can
    // be parsed.
    auto body = vorma::sync::read_body_to_end(
        {reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
    ASSERT_TRUE(body);
    auto whole = vorma::sync::read_changeset(std::string_view(
        reinterpret_cast<const char*>(body->payload.data()), body->payload.size()));
    ASSERT_TRUE(whole);
    for (auto& part : parts)
      part.schema = whole->schema;
    // Origins go with the meeting row only.
    parts[1].origins = whole->origins;
    for (auto& row : whole->rows)
      parts[row.tbl == "segment" ? 0 : 1].rows.push_back(row);
    parts[1].refs = whole->refs;
  }
  ASSERT_EQ(parts[0].rows.size(), 2u);
  // The whole message has to go, or A would upload it too and B would get the meeting together
  // with its lines.
  exec(a, "DELETE FROM sync_outbox");
  // Puts one part back into the outbox, addressed to B, as a message of its own. The assertions
  // return from the lambda only, so a failure is recorded while the test carries on.
  auto queue_part = [&](const vorma::sync::Changeset& part) {
    const std::string text = vorma::sync::write_changeset(part);
    auto writer = a.db->lock_writer();
    ASSERT_TRUE(writer);
    auto done = queue_outbox_entry(
        writer->connection(), SyncMessageKind::Changeset,
        vorma::sync::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        {b.engine->device_id}, {meeting}, {}, later(0));
    ASSERT_TRUE(done && *done);
  };
  // B takes in the lines alone first: they wait for their meeting.
  queue_part(parts[0]);
  // A ticks before B: A's tick uploads the part, and B's then collects and applies it.
  for (auto& p : tick(a, later(1'000)).problems)
    ADD_FAILURE() << "A: " << p;
  for (auto& p : tick(b, later(1'000)).problems)
    ADD_FAILURE() << "B: " << p;
  // Both lines are parked and neither has reached the `segment` table.
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_pending_row"), "2");
  EXPECT_EQ(rows(b, "SELECT count(*) FROM segment"), "0");

  queue_part(parts[1]);
  for (auto& p : tick(a, later(2'000)).problems)
    ADD_FAILURE() << "A: " << p;
  for (auto& p : tick(b, later(2'000)).problems)
    ADD_FAILURE() << "B: " << p;
  // The second part carries no lines, so the two that appear now can only be the parked ones,
  // replayed in the tick that brought their meeting.
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_pending_row"), "0");
  EXPECT_EQ(
      rows(b, fmt::format("SELECT text FROM segment WHERE meetingId = '{}' ORDER BY id", meeting)),
      "line 0;line 1");
}

TEST_F(ExchangeTest, AMessageAppliedTwiceOrReplayedAfterItsLedgerRowExpiredChangesNothing) {
  // B's messages have to be copied as they arrive, because `deliver_again` needs them after the
  // first run has dealt with them.
  capture_inbox(b);
  seed_meeting(a, 2);
  seed_dictation(a, "call back");
  exchange(later(0));
  const std::string applied = library_dump(b);
  // With nothing captured, the redeliveries below would leave the library unchanged for the wrong
  // reason.
  ASSERT_NE(rows(b, "SELECT count(*) FROM test_inbox"), "0");

  // In this first round the ledger still has its rows from the original delivery.
  deliver_again(b);
  (void)tick(b, later(60'000));
  EXPECT_EQ(library_dump(b), applied);
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_inbox WHERE state = 'pending'"), "0");

  // With the ledger empty, nothing there tells that the message was applied before, so the library
  // itself has to come through a second application unchanged, clocks included.
  exec(b, "DELETE FROM sync_ledger");
  deliver_again(b);
  (void)tick(b, later(120'000));
  EXPECT_EQ(library_dump(b), applied);
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_inbox WHERE state = 'pending'"), "0");
}

// The first message waits on the server until B's roster reaches the epoch
// it was sealed under; a later one, sealed under the roster B has (as from a
// sender whose roster view lags), is applied meanwhile. The first is then
// applied though its sequence number is below the later one's.
TEST_F(ExchangeTest, AMessageHeldForTheRosterIsAppliedAfterALaterOne) {
  const std::string meeting = seed_meeting(a, 1);
  exchange(later(0));
  // A copy of the shared roster with member D appended. Switching a desktop between `roster` and
  // `longer` is how the test chooses the epoch it works under.
  vorma::sync::Roster longer = roster;
  (void)vorma::sync::verify_roster_append(
      longer,
      vorma::sync::testing::add_member(longer, testing::desk_a(), vorma::sync::testing::member_d()))
      .value();
  // The server gets the new record as well, while each desktop keeps the chain that `store_chain`
  // last wrote for it.
  auto appended = a.engine->mailbox->append_roster_record(
      roster.group_id, testing::desk_a().identity.keys, longer.records.back());
  ASSERT_TRUE(appended) << sync_error_text(appended.error());
  auto store_chain = [&](testing::Desktop& desk, const vorma::sync::Roster& chain) {
    auto writer = desk.db->lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_sync_state(writer->connection(), "roster", roster_text(chain.records)));
  };
  auto title_on_b = [&] {
    return rows(b, fmt::format("SELECT title FROM meeting WHERE id = '{}'", meeting));
  };
  auto summary_on_b = [&] {
    return rows(b, fmt::format("SELECT content FROM summary WHERE meetingId = '{}'", meeting));
  };

  // A moves ahead while B stays on the shorter chain, so the title change is sealed under an epoch
  // that B does not have yet.
  store_chain(a, longer);
  exec(a, fmt::format("UPDATE meeting SET title = 'Held title' WHERE id = '{}'", meeting));
  (void)tick(a, later(60'000));
  // Waiting for a roster is not a failure: the report stays empty, and a `held_since:` entry
  // records the wait.
  const TickReport held = tick(b, later(61'000));
  EXPECT_EQ(held.problems, std::vector<std::string>{});
  EXPECT_NE(title_on_b(), "Held title");
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_state WHERE k GLOB 'held_since:*'"), "1");

  // A goes back to the shorter chain, so its next message is one that B can open at once.
  store_chain(a, roster);
  exec(a,
       fmt::format("UPDATE summary SET content = 'Later summary' WHERE meetingId = '{}'", meeting));
  (void)tick(a, later(120'000));
  (void)tick(b, later(121'000));
  // The later message goes through while the earlier one still waits, so one held message does not
  // block the queue.
  EXPECT_EQ(summary_on_b(), "Later summary");
  EXPECT_NE(title_on_b(), "Held title");

  // Once B has the longer chain, its next tick applies the held title without A sending anything
  // again.
  store_chain(b, longer);
  (void)tick(b, later(180'000));
  EXPECT_EQ(title_on_b(), "Held title");
  // The older message arrives last, yet it must not undo the summary that was applied before it.
  EXPECT_EQ(summary_on_b(), "Later summary");
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_inbox WHERE state = 'pending'"), "0");
  // The wait's record goes away together with the wait.
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_state WHERE k GLOB 'held_since:*'"), "0");
}

} // namespace
} // namespace vorma::app::sync
