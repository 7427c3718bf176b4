/*
 * Tests the roster reads and the suggestion list against a real library database, with rows
 * written through the store fixture and raw SQL. The whole-library read is held against two
 * references: each meeting's own roster and a single SQL statement that joins the same tables.
 * Suggestion tests fill the live roster and the received cache directly and fix the clock, so the
 * 14-day limit can be tested to the second. Several tests drop a table or store an oversized
 * colour to tell apart reads that skip, stop early or fail.
 */
#include "app/speaker/store/rosters.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/received/received.h"
#include "app/speaker/testing/store_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

using Ids = std::vector<std::string>;
using settings::KnownSpeakerSuggestions;

// The clock of the row-maybe reads: received meetings count from 14 days before it.
constexpr double kNow = 2'000'000'000;
// Written out again and not shared with the code under test, so changing the window there makes
// the edge test fail. It is 1209600 seconds, which puts the cutoff at 1998790400.
constexpr double kFourteenDays = 14 * 24 * 60 * 60;

// Googletest builds a new fixture object for each test, so the live roster and the cache start out
// empty every time.
class Rosters : public testing::store::StoreLibraryTest {
protected:
  Result<std::vector<Speaker>> roster_of(std::string_view meeting_id) {
    VORMA_ASSIGN_OR_RETURN(auto reader, pool().checkout_reader());
    return fetch_meeting_roster(reader.connection(), meeting_id);
  }

  static Ids ids_of(const std::vector<Speaker>& speakers) {
    Ids ids;
    for (const auto& speaker : speakers)
      ids.push_back(speaker.id);
    // Sorted because `fetch_meeting_roster` promises no order; without this the comparisons could
    // fail on a correct result.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // A participant row whose speaker row does not exist.
  void orphan_participant(std::string_view meeting_id, std::string_view speaker_id) {
    exec(fmt::format("PRAGMA foreign_keys = OFF; INSERT INTO meeting_participant (meetingId, "
                     "speakerId, addedAt) VALUES ('{}', '{}', 1); PRAGMA foreign_keys = ON",
                     meeting_id, speaker_id));
  }

  // Leaving out the meeting stores NULL, which makes the reference count by its creation time
  // instead of by its meeting.
  void ref(std::string_view speaker_id, int slot, double created_at,
           std::optional<std::string_view> meeting_id = std::nullopt) {
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
                     "createdAt, meetingId) VALUES ('{}', {}, X'0000803F', 8, {}, {})",
                     speaker_id, slot, created_at, testing::store::sql_text(meeting_id)));
  }

  // An ended meeting recorded on the phone.
  void received_meeting(std::string_view id, double started_at) {
    meeting(id, started_at);
    // This mark is what makes the meeting count as received in these tests; a plain `meeting` is
    // not listed.
    exec(fmt::format("UPDATE meeting SET recordedOn = 'phone' WHERE id = '{}'", id));
  }

  // Sets both id and kind because the two sources are read differently: the live roster by its map
  // key and kind, the cache by the `speaker_id` field alone.
  static RosterEntry entry(const std::string& speaker_id, RosterKind kind) {
    RosterEntry entry;
    entry.speaker_id = speaker_id;
    entry.kind = kind;
    return entry;
  }

  void cached(std::string_view meeting_id, const Ids& speaker_ids) {
    auto cache = received_.lock();
    // Appends to what the meeting already has, so a second call for the same meeting adds
    // candidates and does not replace them.
    auto& entries = cache->pending[std::string(meeting_id)];
    for (const auto& id : speaker_ids)
      entries.push_back(entry(id, RosterKind::Maybe));
  }

  void live(std::string_view meeting_id, std::vector<std::pair<std::string, RosterKind>> entries) {
    auto roster = roster_.lock();
    roster->meeting_id = std::string(meeting_id);
    // Cleared first, so a second call within a test replaces the earlier live roster completely.
    roster->entries.clear();
    for (auto& [id, kind] : entries)
      roster->entries[id] = entry(id, kind);
  }

  Result<std::vector<RowMaybe>>
  row_maybes(KnownSpeakerSuggestions setting = KnownSpeakerSuggestions::SuggestOnly) {
    // Uses the overload that takes the time, which keeps the results independent of the day the
    // tests run.
    return list_row_maybes(pool(), roster_, received_, setting, kNow);
  }

  static std::vector<std::pair<std::string, std::string>>
  pairs_of(const std::vector<RowMaybe>& maybes) {
    // Keeps the order of the list on purpose, since the tests also check that newer meetings come
    // first.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& maybe : maybes)
      out.emplace_back(maybe.meeting_id, maybe.speaker_id);
    return out;
  }

  LiveRoster roster_;
  ReceivedCandidates received_;
};

// Ann has two lines and a participant row yet must appear once, while the unattributed line and
// the participant without a speaker row add nobody.
TEST_F(Rosters, AMeetingsRosterIsItsHeardSpeakersAndParticipantsOnce) {
  meeting("m");
  meeting("other");
  meeting("empty");
  speaker("ann", "Ann", 4);
  speaker("bo");
  speaker("elsewhere", "X");
  line("l1", "m", "ann");
  line("l2", "m", "ann");
  line("l3", "m", std::nullopt); // adds nobody
  participant("m", "ann");
  participant("m", "bo");
  participant("other", "elsewhere");
  orphan_participant("m", "ghost");

  auto roster = roster_of("m");
  ASSERT_TRUE(roster) << roster.error().message;
  // Sorted by id only to have a fixed order to compare; the read itself gives none.
  std::sort(roster->begin(), roster->end(),
            [](const auto& l, const auto& r) { return l.id < r.id; });
  EXPECT_EQ(*roster, (std::vector<Speaker>{{"ann", "Ann", std::nullopt, 4},
                                           {"bo", std::nullopt, std::nullopt, 3}}));

  auto empty = roster_of("empty");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());
}

TEST_F(Rosters, EveryMeetingsRosterComesInMeetingIdOrder) {
  for (const char* id : {"m2", "m1", "m3", "m0"})
    meeting(id);
  speaker("ann", "Ann", 4);
  speaker("bo");
  line("l1", "m2", "ann");
  participant("m2", "ann");
  participant("m2", "bo");
  line("l2", "m1", "bo");
  line("l3", "m1", "bo");
  line("l4", "m3", std::nullopt); // m3 and m0 have nobody
  // Gives m0 a participant row that must still produce no entry, so a meeting can have pairs and
  // yet be missing from the result.
  orphan_participant("m0", "ghost");

  auto entries = fetch_meeting_speaker_roster(pool());
  ASSERT_TRUE(entries) << entries.error().message;
  // Checked before the sort below, which would hide a wrong meeting order. Equal neighbours pass,
  // as one meeting may have several entries.
  EXPECT_TRUE(std::is_sorted(entries->begin(), entries->end(), [](const auto& l, const auto& r) {
    return l.meeting_id < r.meeting_id;
  }));
  // The order of speakers within a meeting is not part of what this test checks, so it is fixed
  // here before comparing.
  std::sort(entries->begin(), entries->end(), [](const auto& l, const auto& r) {
    return std::tie(l.meeting_id, l.speaker_id) < std::tie(r.meeting_id, r.speaker_id);
  });
  EXPECT_EQ(*entries, (std::vector<MeetingRosterEntry>{{"m1", "bo", std::nullopt, 3},
                                                       {"m2", "ann", "Ann", 4},
                                                       {"m2", "bo", std::nullopt, 3}}));
  EXPECT_EQ(meeting_roster_entry_json(entries->front()).dump(),
            R"({"meetingId":"m1","speakerId":"bo","speakerLabel":null,"speakerColor":3})");
}

// The whole-library read keeps agreeing with each meeting's own roster, which
// reads the lines, as lines move to another speaker or go, and as a speaker
// or a meeting is deleted.
TEST_F(Rosters, EveryMeetingsRosterFollowsEditsOfTheLines) {
  for (const char* id : {"m1", "m2", "m3"})
    meeting(id);
  speaker("ann", "Ann", 4);
  speaker("bo", "Bo", 5);
  speaker("cy", "Cy", 6);
  line("l1", "m1", "ann");
  line("l2", "m1", "ann");
  line("l3", "m2", "bo");
  line("l4", "m2", "cy");
  line("l5", "m3", "cy");
  participant("m3", "bo");
  // After these edits m1 has only Bo, through l1. In m3 the line of the deleted Cy no longer
  // counts and Bo remains as a participant, and m2 is gone with all its rows.
  exec("UPDATE segment SET speakerId = 'bo' WHERE id = 'l1';" // m1 keeps Ann through l2
       "UPDATE segment SET speakerId = NULL WHERE id = 'l3';" // Bo leaves m2
       "DELETE FROM segment WHERE id = 'l2';"                 // Ann leaves m1
       "DELETE FROM speaker WHERE id = 'cy';"
       "DELETE FROM meeting WHERE id = 'm2'");

  auto entries = fetch_meeting_speaker_roster(pool());
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(*entries,
            (std::vector<MeetingRosterEntry>{{"m1", "bo", "Bo", 5}, {"m3", "bo", "Bo", 5}}));
  // The deleted m2 is asked for as well: both reads must agree that it has nobody.
  for (const char* id : {"m1", "m2", "m3"}) {
    auto roster = roster_of(id);
    ASSERT_TRUE(roster) << roster.error().message;
    Ids from_all;
    for (const auto& entry : *entries)
      if (entry.meeting_id == id) from_all.push_back(entry.speaker_id);
    EXPECT_EQ(ids_of(*roster), from_all) << id;
  }
}

// The roster as one SQL statement joined it before the join moved out of
// SQL: the reference the read must keep agreeing with, row for row.
std::vector<MeetingRosterEntry> roster_in_one_statement(database::Connection& conn) {
  // The NOT EXISTS keeps a heard participant from being listed twice, even when the heard row
  // later turns out to be unreadable. The read under test has to reproduce that with its list of
  // heard speakers without an entry.
  auto stmt = conn.prepare(
      "SELECT st.meetingId, st.speakerId, s.label, s.color FROM speaker_meeting_stat st "
      "JOIN speaker s ON s.id = st.speakerId "
      "UNION ALL "
      "SELECT mp.meetingId, mp.speakerId, s.label, s.color "
      "FROM meeting_participant mp JOIN speaker s ON s.id = mp.speakerId "
      "WHERE NOT EXISTS (SELECT 1 FROM speaker_meeting_stat st "
      "WHERE st.speakerId = mp.speakerId AND st.meetingId = mp.meetingId) "
      "ORDER BY 1");
  EXPECT_TRUE(stmt) << stmt.error().message;
  std::vector<MeetingRosterEntry> entries;
  // A failing step counts as the end here, so the caller also checks the number of rows to be sure
  // the reference is not cut short.
  while (stmt && stmt->step().value_or(false)) {
    auto color = color_from_column(*stmt, 3);
    // Leaves out a colour that does not fit, as the read under test does, but without a warning,
    // so the log checked later comes from that read alone.
    if (!color) continue;
    entries.push_back({*stmt->get<std::string>(0), *stmt->get<std::string>(1),
                       *stmt->get<std::optional<std::string>>(2), *color});
  }
  return entries;
}

// Meetings with heard speakers, participants (heard or not, added in no
// particular order), a speaker whose row is gone and one whose colour does
// not fit: the same rows in the same order as the single statement.
TEST_F(Rosters, EveryMeetingsRosterMatchesTheSingleStatementRowForRow) {
  constexpr int kPeople = 9;
  for (int p = 0; p < kPeople; ++p)
    speaker(fmt::format("s{}", p),
            p % 4 == 0 ? std::nullopt : std::optional<std::string>(fmt::format("P{}", p)), p + 1);
  // Beyond the 32-bit range, so s5 cannot be read wherever it is heard or takes part.
  exec("UPDATE speaker SET color = 9999999999 WHERE id = 's5'");
  std::uint32_t seed = 7;
  // A small fixed-seed generator: the data looks irregular but is the same on every run, so a
  // failure can be repeated. Unsigned arithmetic wraps by definition, and the value after the
  // comma, from 0 to 96, is what is returned.
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 97; };
  for (int m = 0; m < 24; ++m) {
    // 7 and 24 share no factor, so each id from m00 to m23 comes up exactly once, in the order 0,
    // 7, 14, 21, 4 and so on.
    const std::string id = fmt::format("m{:02}", (m * 7) % 24); // not created in id order
    meeting(id);
    for (int n = 0; n < 6; ++n)
      line(fmt::format("{}-l{}", id, n), id,
           next() % 5 == 0 ? std::nullopt
                           : std::optional<std::string>(fmt::format("s{}", next() % kPeople)));
    // Runs downwards so that participants are not inserted in speaker id order, which keeps the
    // ordering from coming out right by accident.
    for (int p = kPeople - 1; p >= 0; --p)
      if (next() % 3 == 0) participant(id, fmt::format("s{}", p));
    // Happens for m = 0, 5, 10, 15 and 20, that is for the meetings m00, m11, m22, m09 and m20.
    if (m % 5 == 0) orphan_participant(id, "ghost");
  }
  // A heard speaker without a row, the counterpart of the participants without one. Foreign keys
  // are off for the insert because the id refers to nobody.
  exec("PRAGMA foreign_keys = OFF; INSERT INTO segment (id, meetingId, speakerId, source, "
       "startTime, endTime, createdAt) VALUES ('gone-line', 'm03', 'gone', 'system', 0, 1, 1); "
       "PRAGMA foreign_keys = ON");

  auto reader = pool().checkout_reader();
  ASSERT_TRUE(reader) << reader.error().message;
  const auto expected = roster_in_one_statement(reader->connection());
  // Guards against a comparison of two empty or very short lists, which would pass without proving
  // anything.
  ASSERT_GT(expected.size(), 40u);

  // Started after the reference has run, so the captured lines belong to the read under test.
  vorma::testing::LogCapture logs;
  auto entries = fetch_meeting_speaker_roster(pool());
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(*entries, expected);
  EXPECT_TRUE(logs.contains("Skipping malformed speaker roster row: Integer 9999999999"));
}

TEST_F(Rosters, ARowWhoseColourDoesNotFitIsSkippedWithAWarning) {
  meeting("m");
  speaker("ok", "Ok", 2);
  speaker("wide", "Wide", 3);
  exec("UPDATE speaker SET color = 9999999999 WHERE id = 'wide'");
  participant("m", "ok");
  participant("m", "wide");
  vorma::testing::LogCapture logs;

  auto roster = roster_of("m");
  ASSERT_TRUE(roster) << roster.error().message;
  EXPECT_EQ(ids_of(*roster), Ids{"ok"});
  // The two reads word their warnings differently, "roster row" here and "speaker roster row"
  // below, so each check matches its own read.
  EXPECT_TRUE(logs.contains("Skipping malformed roster row: Integer 9999999999 out of 32-bit "
                            "range at index: 3, name: color"));

  auto entries = fetch_meeting_speaker_roster(pool());
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(*entries, (std::vector<MeetingRosterEntry>{{"m", "ok", "Ok", 2}}));
  EXPECT_TRUE(logs.contains("Skipping malformed speaker roster row: Integer 9999999999"));
}

TEST_F(Rosters, RosterReadsFailAtThePrepareAndStopAtAFailingStep) {
  meeting("m");
  participant("m", kUser);
  // The reader keeps this statement: after the drop it fails at its step.
  ASSERT_TRUE(fetch_meeting_speaker_roster(pool()));
  exec("DROP TABLE meeting_participant");

  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    // This statement has not run earlier in the test, so it is compiled after the drop and fails
    // at the prepare, as an error. The whole-library read below was compiled before, so it fails
    // at the step and gives an empty list with a warning.
    auto roster = fetch_meeting_roster(writer->connection(), "m");
    ASSERT_FALSE(roster);
    EXPECT_EQ(roster.error().message,
              "Failed to prepare fetch_meeting_roster: no such table: meeting_participant");
  }

  vorma::testing::LogCapture logs;
  auto entries = fetch_meeting_speaker_roster(pool());
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_TRUE(entries->empty());
  EXPECT_TRUE(
      logs.contains("Skipping malformed speaker roster row: no such table: meeting_participant"));
}

TEST_F(Rosters, TheWholeLibraryReadReportsItsTimingOnlyWhenDebugIsOn) {
  meeting("m");
  participant("m", kUser);
  const std::string_view line = "[TIMING] fetch_meeting_speaker_roster: lock ";
  {
    // Confined to a block so that this capture has ended before the one at debug level begins.
    vorma::testing::LogCapture logs(log::Level::Info);
    ASSERT_TRUE(fetch_meeting_speaker_roster(pool()));
    EXPECT_FALSE(logs.contains(line));
  }
  vorma::testing::LogCapture logs(log::Level::Debug);
  ASSERT_TRUE(fetch_meeting_speaker_roster(pool()));
  EXPECT_TRUE(logs.contains(line));
  EXPECT_TRUE(logs.contains(", query "));
  // The one row is the user's participant entry in "m", which shows that the count is of roster
  // entries.
  EXPECT_TRUE(logs.contains(" (1 rows)"));
}

// Meeting "m" runs from 100 to 600 here; references without a meeting count
// when made in that window.
TEST_F(Rosters, LearnedInMeetingLooksAtEachSpeakersOldestReference) {
  meeting("m");
  meeting("m2");
  struct Case {
    const char* speaker;
    std::vector<std::tuple<double, std::optional<std::string_view>>> refs; // createdAt, meeting
    bool learned;
  } cases[] = {
      {"here", {{10, "m"}, {20, "m2"}}, true},
      {"elsewhere_first", {{10, "m2"}, {20, "m"}}, false},
      {"loose_at_until", {{600, std::nullopt}}, true},
      {"loose_at_from", {{100, std::nullopt}}, true},
      {"loose_before", {{99, std::nullopt}}, false},
      {"loose_after", {{600.5, std::nullopt}}, false},
      {"tied_oldest", {{50, "m2"}, {50, "m"}}, true},
      {"no_refs", {}, false},
  };
  Ids asked, expected;
  for (const auto& c : cases) {
    speaker(c.speaker);
    // Numbers each speaker's references from 0, so no two of them share a slot.
    int slot = 0;
    for (const auto& [created_at, meeting_id] : c.refs)
      ref(c.speaker, slot++, created_at, meeting_id);
    asked.push_back(c.speaker);
    if (c.learned) expected.push_back(c.speaker);
  }
  auto learned = speaker_ids_learned_in_meeting(pool(), asked, "m", 100, 600);
  ASSERT_TRUE(learned) << learned.error().message;
  std::sort(learned->begin(), learned->end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*learned, expected);

  // Only the asked ids count.
  learned = speaker_ids_learned_in_meeting(pool(), Ids{"elsewhere_first", "here"}, "m", 100, 600);
  ASSERT_TRUE(learned) << learned.error().message;
  EXPECT_EQ(*learned, Ids{"here"});
}

TEST_F(Rosters, LearnedInMeetingWithNoIdsRunsNoQuery) {
  // Without the table a query would fail at its prepare, so the success below shows that none was
  // run.
  exec("DROP TABLE voice_reference");
  vorma::testing::LogCapture logs;
  auto none = speaker_ids_learned_in_meeting(pool(), {}, "m", 0, 1e9);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(Rosters, RowMaybesAreListedOnlyWhenSuggestionsAreOffered) {
  received_meeting("r", kNow - 60);
  speaker("guess", "Guess", 7);
  cached("r", {"guess"});
  // The same suggestion is in the cache for all four settings, so the setting alone decides
  // whether it is listed.
  const struct {
    KnownSpeakerSuggestions setting;
    std::size_t listed;
  } cases[] = {
      {KnownSpeakerSuggestions::SuggestOnly, 1},
      {KnownSpeakerSuggestions::AutoAdd, 0},
      {KnownSpeakerSuggestions::Off, 0},
      {KnownSpeakerSuggestions::Unknown, 0},
  };
  for (const auto& c : cases) {
    auto maybes = row_maybes(c.setting);
    ASSERT_TRUE(maybes) << maybes.error().message;
    EXPECT_EQ(maybes->size(), c.listed) << to_string(c.setting);
  }
  auto maybes = row_maybes();
  ASSERT_TRUE(maybes);
  EXPECT_EQ(row_maybe_json(maybes->front()).dump(),
            R"({"meetingId":"r","speakerId":"guess","label":"Guess","color":7})");
}

TEST_F(Rosters, RowMaybesLookBackExactlyFourteenDays) {
  // Started exactly at the cutoff and still counted, while the meeting one second older is not:
  // the limit is inclusive.
  received_meeting("edge", kNow - kFourteenDays);
  received_meeting("stale", kNow - kFourteenDays - 1);
  speaker("guess");
  cached("edge", {"guess"});
  cached("stale", {"guess"});
  auto maybes = row_maybes();
  ASSERT_TRUE(maybes) << maybes.error().message;
  EXPECT_EQ(pairs_of(*maybes),
            (std::vector<std::pair<std::string, std::string>>{{"edge", "guess"}}));
}

TEST_F(Rosters, RowMaybesLeaveOutWhoIsOnTheRosterAndWhoIsGone) {
  received_meeting("r", kNow - 60);
  for (const char* id : {"heard", "joined", "fresh"})
    speaker(id, id);
  speaker("nameless");
  line("l1", "r", "heard");
  participant("r", "joined");
  // Mixes two people already on the roster and one without a speaker row between the two that
  // remain, so the result also shows that the cache's order is kept.
  cached("r", {"nameless", "heard", "ghost", "joined", "fresh"});

  auto maybes = row_maybes();
  ASSERT_TRUE(maybes) << maybes.error().message;
  EXPECT_EQ(*maybes, (std::vector<RowMaybe>{{"r", "nameless", std::nullopt, 3},
                                            {"r", "fresh", "fresh", 3}}));
  EXPECT_EQ(row_maybe_json(maybes->front()).dump(),
            R"({"meetingId":"r","speakerId":"nameless","label":null,"color":3})");
}

TEST_F(Rosters, RowMaybesTakeTheLiveRostersSuggestionsFirstAndMeetingsNewestFirst) {
  received_meeting("older", kNow - 7200);
  received_meeting("newer", kNow - 3600);
  meeting("local", kNow - 60); // neither from the phone nor copied
  for (const char* id : {"sure", "inferred", "live_guess", "cached_new", "cached_old", "mine"})
    speaker(id);
  cached("newer", {"cached_new"});
  cached("older", {"cached_old"});
  cached("local", {"mine"});
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // Of the three live entries only the "maybe" one is listed, and it displaces the cached
  // candidate of that meeting. The older meeting is not the live one, so its cached candidate
  // stays.
  live("newer", {{"sure", RosterKind::Asserted},
                 {"inferred", RosterKind::Inferred},
                 {"live_guess", RosterKind::Maybe}});
  auto maybes = row_maybes();
  ASSERT_TRUE(maybes) << maybes.error().message;
  EXPECT_EQ(pairs_of(*maybes), (Pairs{{"newer", "live_guess"}, {"older", "cached_old"}}));

  // Without a "maybe" entry the cache speaks for the live meeting too.
  live("newer", {{"sure", RosterKind::Asserted}, {"inferred", RosterKind::Inferred}});
  maybes = row_maybes();
  ASSERT_TRUE(maybes) << maybes.error().message;
  EXPECT_EQ(pairs_of(*maybes), (Pairs{{"newer", "cached_new"}, {"older", "cached_old"}}));
}

TEST_F(Rosters, ARowMaybesReadThatFailsFailsTheWholeList) {
  received_meeting("newer", kNow - 60);
  received_meeting("older", kNow - 120);
  speaker("fine");
  speaker("wide");
  exec("UPDATE speaker SET color = 9999999999 WHERE id = 'wide'");
  // The newer meeting is handled first and succeeds, so the expected error shows that a later
  // failure discards suggestions already found.
  cached("newer", {"fine"});
  cached("older", {"wide"});
  auto maybes = row_maybes();
  ASSERT_FALSE(maybes);
  EXPECT_EQ(maybes.error().message, "Failed to read speaker wide: Integer 9999999999 out of "
                                    "32-bit range at index: 1, name: color");

  // The reader keeps the roster-ids statement: after the drop its step fails.
  exec("DROP TABLE meeting_participant");
  // The roster ids of the newer meeting are read before any of its speakers, so this error comes
  // up before the oversized colour is reached.
  maybes = row_maybes();
  ASSERT_FALSE(maybes);
  EXPECT_EQ(maybes.error().message,
            "Failed to read meeting roster ids: no such table: meeting_participant");
}

} // namespace
} // namespace vorma::app::speaker::store
