/*
 * Checks the channel names, the roster rules, the lock flags and the per-channel reads of
 * segments. The name and placement rules run on plain values; the other tests seed a library
 * through the fixture's helpers or raw SQL and then call the store on its pool or writer
 * connection. Case tables carry the inputs with their expected answers, and the trace names the
 * case that fails. In the tables for failing reads and for setting locks, each case leaves the
 * database changed for the next one, so their order matters.
 */
#include "app/speaker/store/channels.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/speaker/testing/store_fixture.h"

namespace vorma::app::speaker::store {
namespace {

// "system" is both a channel and a source word, so it has an answer in all three columns. "mic"
// and "microphone" each translate in one direction only, and the empty text in none.
TEST(ChannelNames, ChannelsSourceWordsAndLockColumns) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> word;    // as a channel
    std::optional<std::string_view> channel; // as a source word
    std::optional<std::string_view> column;
  };
  const Case cases[] = {
      {"mic", "microphone", std::nullopt, "micLocked"},
      {"system", "system", "system", "systemLocked"},
      {"microphone", std::nullopt, "mic", std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(channel_word(c.text), c.word);
    EXPECT_EQ(channel_of_source(c.text), c.channel);
    auto column = lock_column_for_channel(c.text);
    // A case without a column expects a failure, and the message must quote the refused text as
    // given; for the empty text that leaves a bare pair of quotes.
    if (c.column) {
      ASSERT_TRUE(column) << column.error().message;
      EXPECT_EQ(*column, *c.column);
    } else {
      ASSERT_FALSE(column);
      EXPECT_EQ(column.error().message,
                fmt::format("Invalid channel '{}': expected 'mic' or 'system'", c.text));
    }
  }
}

class ChannelReads : public testing::store::StoreLibraryTest {};

TEST_F(ChannelReads, LockFlagsOfAMeeting) {
  meeting("m");
  // Only one of the two flags is raised, so a read that mixed up the columns would fail both of
  // the first two cases.
  exec("UPDATE meeting SET systemLocked = 1 WHERE id = 'm'");
  struct Case {
    const char* meeting;
    const char* channel;
    std::optional<bool> locked;
    const char* error;
  };
  // The two failures differ: "ghost" passes the column lookup and fails because the query finds no
  // row, while "microphone" is refused as a channel although the meeting exists.
  const Case cases[] = {
      {"m", "mic", false, ""},
      {"m", "system", true, ""},
      {"ghost", "mic", std::nullopt,
       "Failed to read channel lock (ghost, mic): Query returned no rows"},
      {"m", "microphone", std::nullopt, "Invalid channel 'microphone': expected 'mic' or 'system'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.meeting, c.channel));
    auto locked = is_channel_locked(pool(), c.meeting, c.channel);
    if (c.locked) {
      ASSERT_TRUE(locked) << locked.error().message;
      EXPECT_EQ(*locked, *c.locked);
    } else {
      ASSERT_FALSE(locked);
      EXPECT_EQ(locked.error().message, c.error);
    }
  }
}

TEST_F(ChannelReads, TheRosterPutsEachParticipantOnOneChannel) {
  meeting("m");
  speaker("far");
  speaker("pinned");
  participant("m", std::string(kUser));
  participant("m", "far");
  participant("m", "pinned", "mic");
  // The three participants are placed by three different rules: "far" by its 20 seconds on the
  // call, "pinned" by its stored channel, and the user, who has no line, by the user rule.
  line("l1", "m", "far", "system", 0, 20);
  auto mic = load_channel_roster(pool(), "m", "mic");
  auto system = load_channel_roster(pool(), "m", "system");
  ASSERT_TRUE(mic && system);
  EXPECT_EQ(*mic, (std::vector<std::string>{"me", "pinned"}));
  EXPECT_EQ(*system, (std::vector<std::string>{"far"}));
}

using Speakers = std::vector<std::string>;

TEST(ChannelSpeakers, EachParticipantLandsOnOneChannelByTheRules) {
  // Without a second argument the participant has no stored channel, which leaves the decision to
  // the talk and then to the user rule.
  const auto participant = [](std::string id, std::optional<std::string> channel = std::nullopt) {
    return ParticipantChannel{std::move(id), std::move(channel)};
  };
  struct Case {
    const char* name;
    ChannelRoster roster;
    Speakers mic;
    Speakers system;
  };
  // The braces of a roster hold the participants, the user's speaker id, the talk and the
  // system-only flag, in that order. A talk pair is microphone seconds first, so {10, 20} means 10
  // s at the microphone and 20 s on the call, which puts the speaker on "system".
  const Case cases[] = {
      {"nobody takes part", {{}, "me", {}, false}, {}, {}},
      {"silent: the user on the microphone, everyone else on the call",
       {{participant("ana"), participant("me")}, "me", {}, false},
       {"me"},
       {"ana"}},
      {"silent without a user speaker: everyone on the call",
       {{participant("ana"), participant("me")}, std::nullopt, {}, false},
       {},
       {"ana", "me"}},
      {"more talk on the call moves even the user there",
       {{participant("me")}, "me", {{"me", {10, 20}}}, false},
       {},
       {"me"}},
      {"more talk at the microphone moves a guest there",
       {{participant("ana")}, "me", {{"ana", {5, 1}}}, false},
       {"ana"},
       {}},
      {"a tie falls back to the user rule",
       {{participant("me"), participant("ana")}, "me", {{"me", {5, 5}}, {"ana", {0, 0}}}, false},
       {"me"},
       {"ana"}},
      {"a stored channel wins over the talk",
       {{participant("ana", "mic"), participant("me", "system")},
        "me",
        {{"ana", {0, 30}}, {"me", {30, 0}}},
        false},
       {"ana"},
       {"me"}},
      {"a system-only import puts everyone on the call, pins and all",
       {{participant("me", "mic"), participant("ana")}, "me", {{"me", {0, 3}}}, true},
       {},
       {"me", "ana"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both channels are asked of the same roster, so a participant who landed on both or on
    // neither would fail one of the two comparisons. The vectors are compared in order too.
    EXPECT_EQ(channel_speakers(c.roster, "mic"), c.mic);
    EXPECT_EQ(channel_speakers(c.roster, "system"), c.system);
    // A source word is no channel code.
    EXPECT_EQ(channel_speakers(c.roster, "microphone"), Speakers{});
  }
}

// Gives each test a meeting "m" and a speaker Bob who is not yet a participant. The base set-up
// has to run before the helpers write to the library.
class ChannelRosterReads : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    StoreLibraryTest::SetUp();
    meeting("m");
    speaker("bob", "Bob");
  }
  // The roster is read from a connection, not from the pool, so the writer is taken here and stays
  // held until the read has returned.
  Result<ChannelRoster> roster(std::string_view meeting_id = "m") {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return channel_roster(writer.connection(), meeting_id);
  }
  // A failed read returns the made-up speaker "error", so it cannot pass for an empty channel in
  // the caller's comparison.
  Speakers on(std::string_view channel) {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto got = channel_roster_on(writer->connection(), "m", channel);
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : Speakers{"error"};
  }
};

// Bob exists as a speaker here, so this also shows that being known to the library does not put
// anyone on a meeting's roster.
TEST_F(ChannelRosterReads, RosterOfAMeetingWithoutParticipantsIsEmpty) {
  EXPECT_EQ(on("mic"), Speakers{});
  EXPECT_EQ(on("system"), Speakers{});
}

TEST_F(ChannelRosterReads, RosterPlacesParticipantsByStoredChannelThenTalkThenUserRule) {
  participant("m", kUser);
  participant("m", "bob");
  // Nobody has spoken yet, so only the user rule can decide.
  EXPECT_EQ(on("mic"), Speakers{"me"});
  EXPECT_EQ(on("system"), Speakers{"bob"});

  // More system talk moves even the user there; a tie falls back to the rule.
  line("l1", "m", kUser, "microphone", 0, 10);
  line("l2", "m", kUser, "system", 0, 20);
  line("l3", "m", "bob", "microphone", 0, 5);
  line("l4", "m", "bob", "system", 0, 5);
  // The user has 10 s at the microphone against 20 s on the call and goes to "system". Bob's 5 s
  // on each side decide nothing, and as a guest he falls to "system" as well, which leaves "mic"
  // empty.
  EXPECT_EQ(on("mic"), Speakers{});
  EXPECT_EQ(on("system"), (Speakers{"me", "bob"}));
  EXPECT_EQ(on("microphone"), Speakers{});
}

TEST_F(ChannelRosterReads, StoredChannelWinsOverTalk) {
  participant("m", "bob", "mic");
  // By talk alone Bob would belong on the call, with 30 s there and none at the microphone.
  line("l1", "m", "bob", "system", 0, 30);
  EXPECT_EQ(on("mic"), Speakers{"bob"});
}

TEST_F(ChannelRosterReads, ImportWithOnlySystemAudioPutsEveryoneOnSystem) {
  exec("UPDATE meeting SET source = 'imported'");
  participant("m", kUser, "mic");
  participant("m", "bob");
  // The import has no microphone line so far, so even the user's stored "mic" is set aside.
  line("l1", "m", "bob", "system", 0, 3);
  EXPECT_EQ(on("system"), (Speakers{"me", "bob"}));
  EXPECT_EQ(on("mic"), Speakers{});
  // A single microphone line, whoever speaks it, ends the system-only state. The user's stored
  // channel counts again, while Bob stays on the call with his 3 s there.
  line("l2", "m", kUser, "microphone", 0, 1);
  EXPECT_EQ(on("mic"), Speakers{"me"});
}

TEST_F(ChannelRosterReads, TalkIsSummedPerSpeakerAndChannelNeverBelowZero) {
  participant("m", "bob", "system");
  line("b1", "m", "bob", "system", 0, 4);
  line("b2", "m", "bob", "microphone", 0, 1.5);
  line("b3", "m", "bob", "system", 10, 12);
  line("odd", "m", "bob", "other", 0, 1); // any other source counts as the call
  // This line ends before it starts and sums to -3 s. The speaker keeps an entry in the talk map,
  // with 0 in place of the negative sum.
  line("neg", "m", kUser, "microphone", 5, 2);
  line("none", "m", std::nullopt, "microphone", 0, 50);
  auto got = roster();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->participants, (std::vector<ParticipantChannel>{{"bob", "system"}}));
  EXPECT_EQ(got->user_speaker_id, "me");
  // Bob's call side is 4 + 2 + 1 = 7 s, the last second coming from the source "other". The user
  // has an entry without being a participant, so the talk is not limited to the participants; the
  // 50 s without a speaker appear nowhere.
  EXPECT_EQ(got->talk,
            (std::map<std::string, TalkSeconds, std::less<>>{{"bob", {1.5, 7}}, {"me", {0, 0}}}));
  EXPECT_FALSE(got->system_only);

  no_user();
  // An unknown meeting gives a roster and not an error, unlike the lock read, which fails for one.
  auto ghost = roster("ghost");
  ASSERT_TRUE(ghost) << ghost.error().message;
  EXPECT_FALSE(ghost->user_speaker_id);
  EXPECT_FALSE(ghost->system_only); // a missing meeting is no import
}

TEST_F(ChannelRosterReads, AFailingReadEndsTheRosterWithItsText) {
  ASSERT_TRUE(roster()); // the statements are cached: later failures come when they run
  // Each step breaks a read that comes earlier than the one broken before.
  struct Case {
    const char* sql;
    const char* error;
  };
  // The damage adds up: by the last case none of the three tables can be found under its name, yet
  // only the participants text comes back. That shows the order of the reads (participants,
  // durations, source) and that the first failure ends the roster.
  const Case cases[] = {
      {"ALTER TABLE meeting RENAME TO meeting_moved",
       "Failed to read channel_roster source: no such table: meeting"},
      {"ALTER TABLE segment RENAME TO segment_moved",
       "Failed to query channel_roster durations: no such table: segment"},
      {"DROP TABLE meeting_participant",
       "Failed to query channel_roster participants: no such table: meeting_participant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    exec(c.sql);
    auto got = roster();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
  }
}

TEST_F(ChannelReads, MatchedSpeakersCountOnlyTrustedPlainVoiceMatches) {
  meeting("m");
  meeting("other");
  speaker("ana", "Ana", 4);
  speaker("bob", std::nullopt, 9);
  struct Line {
    const char* id;
    const char* speaker;
    const char* source;
    double seconds;
    const char* kind;
    // This is pasted into the SQL as it stands, so a text value brings its own quotes and a bare
    // NULL becomes a real null.
    const char* rule; // NULL for none
    bool voice;
    const char* meeting = "m";
  };
  // The first four lines count. Each line after them misses on one point alone: too short, no
  // embedding, another assignment kind, a rule other than flat, or another meeting.
  const Line lines[] = {
      {"a1", "ana", "microphone", 3.0, "matched", "NULL", true},
      {"a2", "ana", "microphone", 8.0, "matched", "'flat'", true},
      {"a3", "ana", "system", 4.0, "matched", "NULL", true},
      {"b1", "bob", "system", 5.0, "matched", "'flat'", true},
      {"short", "bob", "system", 2.9, "matched", "NULL", true},
      {"mute", "bob", "system", 5.0, "matched", "NULL", false},
      {"manual", "bob", "system", 5.0, "manual", "NULL", true},
      {"default", "bob", "system", 5.0, "default", "NULL", true},
      {"locked", "bob", "system", 5.0, "locked", "NULL", true},
      {"anchor", "bob", "system", 5.0, "matched", "'anchor'", true},
      {"margin", "bob", "system", 5.0, "matched", "'margin'", true},
      {"elsewhere", "bob", "system", 5.0, "matched", "NULL", true, "other"},
  };
  // Each line starts at 10, so its length has to come from end minus start: "a1" runs from 10 to
  // 13 and is just long enough at 3 s, while "short" ends at 12.9 and is not.
  for (const Line& l : lines)
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, "
                     "createdAt, assignmentKind, matchRule, embedding) VALUES ('{}', '{}', '{}', "
                     "'{}', 10, {}, 1, '{}', {}, {})",
                     l.id, l.meeting, l.speaker, l.source, 10 + l.seconds, l.kind, l.rule,
                     l.voice ? "X'0000803F'" : "NULL"));

  auto rows = matched_speakers_per_channel(pool(), "m");
  ASSERT_TRUE(rows) << rows.error().message;
  // Source and speaker together identify a row, so sorting by that pair gives one fixed sequence
  // to compare with.
  std::sort(rows->begin(), rows->end(), [](const MatchedSpeaker& a, const MatchedSpeaker& b) {
    return std::tie(a.source, a.speaker_id) < std::tie(b.source, b.speaker_id);
  });
  // Ana's two microphone lines, one without a rule and one with 'flat', fall into a single row
  // with a count of 2, so both spellings of a plain match are treated alike.
  EXPECT_EQ(*rows, (std::vector<MatchedSpeaker>{{"microphone", "ana", "Ana", 4, 2},
                                                {"system", "ana", "Ana", 4, 1},
                                                {"system", "bob", std::nullopt, 9, 1}}));
}

TEST_F(ChannelReads, ChannelSegmentCountsAndTheirFailure) {
  meeting("m");
  speaker("ana");
  line("l1", "m", "ana", "system");
  line("l2", "m", "ana", "system");
  line("l3", "m", "ana", "microphone");
  line("l4", "m", kUser, "system");
  // 99 matches none of the expected counts, so a failed read cannot look like an answer, not even
  // where 0 is expected.
  EXPECT_EQ(count_speaker_channel_segments(pool(), "m", "ana", "system").value_or(99), 2u);
  EXPECT_EQ(count_speaker_channel_segments(pool(), "m", "ana", "microphone").value_or(99), 1u);
  EXPECT_EQ(count_speaker_channel_segments(pool(), "m", "nobody", "system").value_or(99), 0u);

  exec("ALTER TABLE segment RENAME TO segment_moved");
  auto failed = count_speaker_channel_segments(pool(), "m", "ana", "system");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "Failed to count segments for (m, ana, system): no such table: segment");
}

TEST_F(ChannelReads, SetLockAnswersWhetherItChangedTheLockAndFiresTheTriggerOnlyThen) {
  meeting("m");
  // The trigger is watched through this row: its two columns show whether it ran and for which
  // channel.
  exec("INSERT INTO meeting_copied (meetingId) VALUES ('m')");
  struct Case {
    const char* meeting;
    const char* channel;
    bool changed;
    const char* locks;
    const char* copy; // locksApplied|hintLocked, from 0|3 before each call
  };
  // The lock flags carry over from case to case. When a lock is newly set, the channel's bit is
  // added to locksApplied and taken out of hintLocked: for "mic" (bit 1) 0|3 becomes 1|2, for
  // "system" (bit 2) it becomes 2|1.
  const Case cases[] = {
      {"m", "mic", true, "1|0", "1|2"},
      {"m", "mic", false, "1|0", "0|3"}, // already locked: nothing fires
      {"m", "system", true, "1|1", "2|1"},
      {"ghost", "mic", false, "1|1", "0|3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.meeting, c.channel));
    // Resetting the copy before each call means that what it shows afterwards comes from that call
    // alone.
    exec("UPDATE meeting_copied SET locksApplied = 0, hintLocked = 3");
    auto changed = set_channel_locked(pool(), c.meeting, c.channel);
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_EQ(*changed, c.changed);
    EXPECT_EQ(rows("SELECT micLocked, systemLocked FROM meeting WHERE id = 'm'"), c.locks);
    EXPECT_EQ(rows("SELECT locksApplied, hintLocked FROM meeting_copied"), c.copy);
  }
  auto unknown = set_channel_locked(pool(), "m", "speaker");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Invalid channel 'speaker': expected 'mic' or 'system'");
}

TEST_F(ChannelReads, ASuggestionMayChangeOnlyLinesOfUnlockedChannels) {
  meeting("m");
  exec("UPDATE meeting SET systemLocked = 1 WHERE id = 'm'");
  // "mic", "sys" and "odd" are only line ids; the channel follows from the source in the last
  // argument.
  line("mic", "m", std::nullopt, "microphone");
  line("sys", "m", std::nullopt, "system");
  line("odd", "m", std::nullopt, "other");
  struct Case {
    const char* meeting;
    const char* segment;
    bool unlocked;
  };
  // The "ghost" case names a line that belongs to "m". The line is still found, its source leads
  // to the lock of a meeting that does not exist, and the failed read lets the change through.
  const Case cases[] = {
      {"m", "mic", true},      {"m", "sys", false}, {"m", "odd", true}, // neither channel
      {"m", "missing", false},                                          // no such line
      {"ghost", "sys", true},                                           // the lock cannot be read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.meeting, c.segment));
    EXPECT_EQ(segment_channel_unlocked(pool(), c.meeting, c.segment), c.unlocked);
  }
}

} // namespace
} // namespace vorma::app::speaker::store
