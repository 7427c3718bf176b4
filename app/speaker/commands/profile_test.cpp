/*
 * Calls the people-view commands on a small library with known line lengths and compares complete
 * JSON answers, stored values and events. The fixture adds speakers, lines and one mere
 * participant to the base library, and the expected counts and durations follow from those rows.
 * Text comparisons pin the key order of the JSON too. Failed writes are provoked with database
 * triggers, which shows how a database error reaches the caller and that no event is sent after
 * it.
 */
#include "app/speaker/commands/profile.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/speaker/testing/participant_fixture.h"
#include "app/text/limits.h"

namespace vorma::app::speaker::commands {
namespace {

using speaker::testing::participants::kOther;
using speaker::testing::rematch::kMeeting;
using Body = CommandResult (*)(CommandContext&);
using Strings = std::vector<std::string>;

// The invalidation event as the shell prints it, name first and then payload; it must follow each
// accepted colour change.
constexpr const char* kSpeakersChanged = R"(db:invalidated {"domains":["speakers"]})";

// Ana spoke in both meetings (1.9999 s and 0.5009 s here, 1 s more there);
// Bo only takes part in the first; Cy spoke there once.
class ProfileCommands : public speaker::testing::participants::ParticipantLibrary {
protected:
  // The base setup has to run first, since it creates the user, Ana, Bo and the meetings changed
  // here. The user gets a fixed id, label and colour so that expected lists can name that row.
  void SetUp() override {
    ParticipantLibrary::SetUp();
    exec("UPDATE speaker SET id = 'me', label = 'Me', color = 5 WHERE isUser = 1");
    exec(fmt::format("UPDATE meeting SET title = 'Standup' WHERE id = '{}'", kMeeting));
    exec("INSERT INTO speaker (id, label, color) VALUES ('cy', 'cy', 3)");
    store_line({.id = "a1", .speaker = "ana", .start = 0, .seconds = 1.9999});
    store_line({.id = "a2", .speaker = "ana", .start = 5, .seconds = 1.0});
    store_line({.id = "c1", .speaker = "cy", .start = 9, .seconds = 2.0});
    // This line goes into the other meeting, so it is inserted directly with its meeting id. Its
    // 0.5009 s, like the 1.9999 s of a1, is chosen so that rounding and cutting to milliseconds
    // give different numbers.
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, "
                     "createdAt) VALUES ('a3', '{}', 'ana', 'system', 0, 0.5009, 1)",
                     kOther));
    // Bo gets no lines, only a participant row, which separates taking part from speaking in the
    // tests below.
    participant(kMeeting, "bo");
  }

  // The answer's JSON text, or "error: " and its message.
  std::string answer(const char* name, Json args, Body body) {
    auto done = call(name, std::move(args), body);
    return done ? done->dump() : "error: " + done.error().message;
  }
  Strings emitted() const { return shell_.emitted_text(); }
};

TEST_F(ProfileCommands, TheListIsSearchedByEveryWordOfTheQuery) {
  // The names come in near pairs: "50% club" and "500 club", "a_b" and "axb" differ just where a
  // LIKE wildcard would match both. Annie has "smith" only in her address and in upper case, and
  // the last speaker has no label at all.
  exec("INSERT INTO speaker (id, label) VALUES ('ann', 'Ann Smith'), ('annie', 'Annie'), "
       "('sam', 'Sam Ann'), ('pct', '50% club'), ('p50', '500 club'), ('aub', 'a_b'), "
       "('axb', 'axb'), ('anon', NULL);"
       "INSERT INTO speaker_email (speakerId, email, source, createdAt) "
       "VALUES ('annie', 'annie@SMITH.example', 'calendar', 1)");
  struct Case {
    Json args;
    const char* ids; // in the listed order
  };
  // Ana leads with two meetings and Cy follows with one. The others have none and go by label in
  // byte order: '%' sorts before '0', upper case before lower case, and the missing label comes
  // last.
  const char* everyone = "ana,cy,pct,p50,ann,annie,bo,me,sam,aub,axb,anon";
  // A null or blank query lists everyone, but a lone quote is a search that finds nobody, while
  // quotes around "l-" do not hinder the match. For "ann smith" Annie matches one word by label
  // and the other by address; Sam Ann lacks "smith". "50%" and "a_b" match literally, each finding
  // one speaker.
  const Case cases[] = {
      {Json::object(), everyone},
      {Json{{"query", nullptr}}, everyone},
      {Json{{"query", " \t "}}, everyone},
      {Json{{"query", "ann smith"}}, "ann,annie"},
      {Json{{"query", "ANN  Smith"}}, "ann,annie"},
      {Json{{"query", "\""}}, ""},
      {Json{{"query", "\"l-\""}}, "ana,bo"},
      {Json{{"query", "50%"}}, "pct"},
      {Json{{"query", "a_b"}}, "aub"},
      {Json{{"query", "nobody"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto listed = call("db_list_speakers", c.args, db_list_speakers_command);
    ASSERT_TRUE(listed) << listed.error().message;
    std::string ids;
    // The ids are joined in the order received, so the comparison checks sorting as well as
    // matching.
    for (const auto& entry : *listed)
      ids += (ids.empty() ? "" : ",") + entry["id"].get<std::string>();
    EXPECT_EQ(ids, c.ids);
  }
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ProfileCommands, TheListCountsMeetingsAndTruncatedMillisecondsPerLine) {
  // One voice reference and a note are added so that these fields differ from the empty values Bo
  // shows.
  voice_ref("ana");
  exec("UPDATE speaker SET notes = 'n' WHERE id = 'ana'");
  auto listed = call("db_list_speakers", Json::object(), db_list_speakers_command);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 4u);
  // 1999 + 1000 + 500: each line is cut to whole milliseconds before the sum.
  EXPECT_EQ((*listed)[0].dump(),
            R"({"id":"ana","label":"L-ana","notes":"n","meetingCount":2,)"
            R"("totalSpeakingDurationMs":3499,"lastSeen":20.0,"isUser":false,"color":4,)"
            R"("groups":[],"voiceRefCount":1,"ambiguousRefCount":0,"unreviewedRefCount":0})");
  // Taking part is not speaking; equal counts go by label, upper case first.
  EXPECT_EQ((*listed)[2].dump(),
            R"({"id":"bo","label":"L-bo","notes":null,"meetingCount":0,)"
            R"("totalSpeakingDurationMs":0,"lastSeen":null,"isUser":false,"color":6,)"
            R"("groups":[],"voiceRefCount":0,"ambiguousRefCount":0,"unreviewedRefCount":0})");
  // Me comes after Bo because both have no meetings and "L-bo" sorts before "Me".
  EXPECT_EQ((*listed)[3]["isUser"], true);
}

TEST_F(ProfileCommands, AQueryThatIsNotTextIsRefused) {
  const std::string got = answer("db_list_speakers", Json{{"query", 5}}, db_list_speakers_command);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // parser's own wording after it is left open.
  EXPECT_EQ(got.rfind("error: invalid args `query` for command `db_list_speakers`", 0), 0u) << got;
}

TEST_F(ProfileCommands, TheProfileGivesEveryMeetingNewestFirstWithTheOthers) {
  // The other meeting, dated 20.0, comes before the first one at 10.0. Ana's lines give 500 ms
  // there and 1999 + 1000 = 2999 ms here, 3499 in all. Among the others Cy, who spoke, stands
  // before Bo, who only takes part, although "L-bo" would sort first by label.
  EXPECT_EQ(
      answer("db_get_speaker_detail", Json{{"speakerId", "ana"}}, db_get_speaker_detail_command),
      fmt::format(
          R"({{"id":"ana","label":"L-ana","notes":null,"meetingCount":2,)"
          R"("totalSpeakingDurationMs":3499,"firstSeen":10.0,"lastSeen":20.0,"meetings":[)"
          R"({{"meetingId":"{}","title":null,"date":20.0,"segmentCount":1,)"
          R"("speakingDurationMs":500,"others":[]}},)"
          R"({{"meetingId":"{}","title":"Standup","date":10.0,"segmentCount":2,)"
          R"("speakingDurationMs":2999,"others":[{{"id":"cy","label":"cy","color":3}},)"
          R"({{"id":"bo","label":"L-bo","color":6}}]}}],"isUser":false,"color":4,"groups":[]}})",
          kOther, kMeeting));
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ProfileCommands, AProfileWithoutLinesOrSpeakerIsEmptyOrNull) {
  // Bo exists but has not spoken, so his profile is complete with zero counts, null dates and no
  // meetings, even though he takes part in one. Only an unknown id gives null.
  const std::pair<const char*, const char*> cases[] = {
      {"bo", R"({"id":"bo","label":"L-bo","notes":null,"meetingCount":0,)"
             R"("totalSpeakingDurationMs":0,"firstSeen":null,"lastSeen":null,"meetings":[],)"
             R"("isUser":false,"color":6,"groups":[]})"},
      {"ghost", "null"},
  };
  for (const auto& [id, json] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(
        answer("db_get_speaker_detail", Json{{"speakerId", id}}, db_get_speaker_detail_command),
        json);
  }
  EXPECT_EQ(answer("db_get_speaker_detail", Json::object(), db_get_speaker_detail_command),
            "error: command db_get_speaker_detail missing required key speakerId");
}

TEST_F(ProfileCommands, TheRosterHasEverySpeakerAndParticipantOfEachMeeting) {
  auto roster = call("db_fetch_meeting_speaker_roster", Json::object(),
                     db_fetch_meeting_speaker_roster_command);
  ASSERT_TRUE(roster) << roster.error().message;
  // Two lists are kept: the meeting ids in the order received, to check the promised sorting, and
  // the full entries, which are sorted below because their order within a meeting is open.
  Strings pairs;
  Strings meetings;
  for (const auto& entry : *roster) {
    pairs.push_back(entry.dump());
    meetings.push_back(entry.at("meetingId").get<std::string>());
  }
  // Ordered by meeting; within a meeting the order is the database's.
  EXPECT_TRUE(std::is_sorted(meetings.begin(), meetings.end()));
  std::sort(pairs.begin(), pairs.end());
  const auto pair = [](std::string_view meeting, std::string_view speaker, std::string_view label,
                       int color) {
    return fmt::format(
        R"({{"meetingId":"{}","speakerId":"{}","speakerLabel":"{}","speakerColor":{}}})", meeting,
        speaker, label, color);
  };
  // Ana has two lines in the first meeting but one entry for it, and Bo appears without having
  // spoken. The user is in neither meeting and is left out.
  EXPECT_EQ(pairs, (Strings{pair(kOther, "ana", "L-ana", 4), pair(kMeeting, "ana", "L-ana", 4),
                            pair(kMeeting, "bo", "L-bo", 6), pair(kMeeting, "cy", "cy", 3)}));
}

TEST_F(ProfileCommands, NotesAreStoredAsGivenAndAnnouncedToNobody) {
  // Empty notes are stored as an empty string, not as NULL, and surrounding blanks and line breaks
  // are kept. Reading them back with quote() makes the difference visible, since NULL would come
  // back without quotation marks.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"  two\nlines ", "  two\nlines "},
  };
  for (const auto& [notes, stored] : cases) {
    SCOPED_TRACE(notes);
    EXPECT_EQ(answer("db_update_speaker_notes", Json{{"speakerId", "ana"}, {"notes", notes}},
                     db_update_speaker_notes_command),
              "null");
    EXPECT_EQ(rows("SELECT quote(notes) FROM speaker WHERE id = 'ana'"),
              fmt::format("'{}'", stored));
  }
  // An unknown speaker matches no row, which is no error, so the answer is still null.
  EXPECT_EQ(answer("db_update_speaker_notes", Json{{"speakerId", "ghost"}, {"notes", "x"}},
                   db_update_speaker_notes_command),
            "null");
  EXPECT_EQ(answer("db_update_speaker_notes", Json{{"speakerId", "ana"}},
                   db_update_speaker_notes_command),
            "error: command db_update_speaker_notes missing required key notes");
  // The trigger aborts the next notes update, standing for any write the database refuses. Its
  // text must reach the caller behind the store's own prefix with the speaker id.
  exec("CREATE TRIGGER refuse_notes BEFORE UPDATE OF notes ON speaker "
       "BEGIN SELECT RAISE(ABORT, 'notes refused'); END");
  EXPECT_EQ(answer("db_update_speaker_notes", Json{{"speakerId", "ana"}, {"notes", "x"}},
                   db_update_speaker_notes_command),
            "error: Failed to update speaker notes ana: notes refused");
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ProfileCommands, AColourIsAPaletteSlotAnnouncedOnceStored) {
  struct Case {
    std::string_view speaker;
    Json color;
    const char* answer;
    const char* stored; // Ana's colour afterwards
    bool announced;
  };
  // The refused values sit just outside the range at 0 and 25, plus a negative one; the accepted
  // ones are its two ends. Order matters: Ana starts at 4, ends at 1, and the unknown speaker's
  // case expects that same 1.
  const Case cases[] = {
      {"ana", 0, "error: Speaker colour slot must be between 1 and 24, got 0", "4", false},
      {"ana", 25, "error: Speaker colour slot must be between 1 and 24, got 25", "4", false},
      {"ana", -1, "error: Speaker colour slot must be between 1 and 24, got -1", "4", false},
      {"ana", 24, "null", "24", true},
      {"ana", 1, "null", "1", true},
      {"ghost", 7, "null", "1", true}, // nobody changes, both events still go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.speaker, c.color.dump()));
    // Events pile up over the cases, so the count before the call marks where this case's own
    // begin.
    const std::size_t before = emitted().size();
    EXPECT_EQ(answer("db_set_speaker_color", Json{{"speakerId", c.speaker}, {"color", c.color}},
                     db_set_speaker_color_command),
              c.answer);
    EXPECT_EQ(rows("SELECT color FROM speaker WHERE id = 'ana'"), c.stored);
    const Strings all = emitted();
    const Strings sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    if (c.announced) {
      // Order is part of the check: the colour event goes first, then the invalidation.
      EXPECT_EQ(sent,
                (Strings{fmt::format(R"(speaker:color_updated {{"speakerId":"{}","color":{}}})",
                                     c.speaker, c.color.dump()),
                         kSpeakersChanged}));
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST_F(ProfileCommands, AColourThatIsNotAnIntegerOrNotStoredEmitsNothing) {
  // A text colour fails while the argument is read, before any write. The trigger below covers the
  // other path, a valid slot whose write the database refuses; both must leave colour 4 and send
  // nothing.
  const std::string text =
      answer("db_set_speaker_color", Json{{"speakerId", "ana"}, {"color", "#ff0000"}},
             db_set_speaker_color_command);
  EXPECT_EQ(text.rfind("error: invalid args `color` for command `db_set_speaker_color`", 0), 0u)
      << text;
  exec("CREATE TRIGGER refuse_colour BEFORE UPDATE OF color ON speaker "
       "BEGIN SELECT RAISE(ABORT, 'colour refused'); END");
  EXPECT_EQ(answer("db_set_speaker_color", Json{{"speakerId", "ana"}, {"color", 3}},
                   db_set_speaker_color_command),
            "error: Failed to update speaker colour ana: colour refused");
  EXPECT_EQ(rows("SELECT color FROM speaker WHERE id = 'ana'"), "4");
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ProfileCommands, OverlongNotesAreRefusedAndTheOldOnesKept) {
  // A known note is stored first, so an overwritten or emptied one would be noticed.
  exec("UPDATE speaker SET notes = 'n' WHERE id = 'ana'");
  // One character over the limit is the shortest text that must be refused. The query lists every
  // speaker's notes, not just Ana's, as the rows that have to stay the same.
  expect_refused(
      {{"db_update_speaker_notes",
        Json{{"speakerId", "ana"}, {"notes", std::string(text::kMaxNotesLength + 1, 'x')}},
        db_update_speaker_notes_command, "Speaker notes can have at most 500,000 characters."}},
      "SELECT id, notes FROM speaker ORDER BY id");
}

} // namespace
} // namespace vorma::app::speaker::commands
