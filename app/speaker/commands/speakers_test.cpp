/*
 * Runs the speaker commands against a test library and checks the answer, the stored rows, the
 * labels cached by both matchers and the emitted events. The helpers send a command through the
 * fixture and flatten its result to one string, so successes and errors are compared in the same
 * way. Inside loops a test notes the number of events before a call and reads those past it with
 * emitted_from, which keeps earlier cases out of the comparison. Failed writes are forced by SQL
 * triggers that abort. Effects on the title and the vocabulary are read from the meeting row and a
 * fake engine.
 */
#include "app/speaker/commands/speakers.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/testing/participant_fixture.h"
#include "app/speaker/testing/vocabulary_library.h"
#include "app/speaker/user_commands.h"
#include "app/text/limits.h"
#include "app/transcript/testing/vocabulary_commands_fixture.h"

namespace vorma::app::speaker::commands {
namespace {

using speaker::testing::rematch::kMeeting;
using Strings = std::vector<std::string>;

constexpr const char* kSpeakersChanged = R"(db:invalidated {"domains":["speakers"]})";
constexpr const char* kLineChanged = R"(db:invalidated {"domains":["insights","unclaimedLines"]})";

// Ana and Bo are cached in both matchers; the meeting's title is still the
// one its people gave it.
class SpeakerCommands : public speaker::testing::participants::ParticipantLibrary {
protected:
  void SetUp() override {
    ParticipantLibrary::SetUp();
    // Both matchers get the same voices, so a test reading "active|candidate" can tell when a
    // rename reached just one of them.
    for (const auto& matcher : {state_->active_matcher, state_->candidate_matcher})
      speaker::testing::rematch::fill_bank(
          *matcher, {{"ana", space_.axis("ana")}, {"bo", space_.axis("bo")}});
    // Set outright rather than left to the default, because the title tests depend on meetings
    // being named after their people.
    settings::Settings settings = settings::default_settings();
    settings.name_meetings_after_people = true;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
    // Registered under the sink type, so the vocabulary refresh started by a rename ends in this
    // fake, whose given() the tests read.
    app_.manage<transcript::SessionVocabularySink>(engine_);
  }

  // Writes the same text to title and peopleTitle, so the title counts as one made from the people
  // and a refresh may replace it.
  void people_title(std::string_view title) {
    exec(fmt::format("UPDATE meeting SET title = '{0}', peopleTitle = '{0}' WHERE id = '{1}'",
                     title, kMeeting));
  }
  std::string title() {
    return rows(fmt::format("SELECT title FROM meeting WHERE id = '{}'", kMeeting));
  }
  // The answer's JSON text, or "error: " and its message.
  std::string answer(const char* name, Json args, CommandResult (*body)(CommandContext&)) {
    // dump() turns a null answer into the text "null", which is what a successful rename or
    // unassign is compared with.
    auto done = call(name, std::move(args), body);
    return done ? done->dump() : "error: " + done.error().message;
  }
  std::string rename(std::string_view id, std::string_view label) {
    return answer("db_rename_speaker", Json{{"speakerId", id}, {"label", label}},
                  db_rename_speaker_command);
  }
  std::string unassign(std::string_view id) {
    return answer("db_unassign_segment_speaker", Json{{"segmentId", id}},
                  db_unassign_segment_speaker_command);
  }
  // "active|candidate" labels of a cached speaker.
  std::string cached(std::string_view id) {
    // An id that a matcher does not hold reads as NULL on its side, so a missing entry shows up as
    // a plain mismatch.
    return fmt::format("{}|{}", cached_speaker_label(*state_->active_matcher, id).value_or("NULL"),
                       cached_speaker_label(*state_->candidate_matcher, id).value_or("NULL"));
  }
  Strings emitted() const { return shell_.emitted_text(); }
  Strings emitted_from(std::size_t from) const {
    // Copied once, because both iterators must come from the same vector and emitted() returns a
    // new one on each call.
    const Strings all = emitted();
    return Strings(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }

  std::shared_ptr<transcript::testing::FakeSessionVocabulary> engine_ =
      std::make_shared<transcript::testing::FakeSessionVocabulary>();
};

// The length is tested first, which keeps the read of index 14, the version digit, in range for
// short ids. Uppercase hex is refused: "A" is neither a digit nor between a and f.
bool is_lowercase_uuid_v4(std::string_view id) {
  if (id.size() != 36 || id[14] != '4') return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    // Position and character must agree: a dash belongs at 8, 13, 18 and 23 and nowhere else, so a
    // dash at 9 fails just as a digit at 8 does.
    if (dash != (c == '-')) return false;
    if (!dash && !std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// The repeated label shows that names need not be unique, and " Pad " that creating checks a label
// without trimming it.
TEST_F(SpeakerCommands, ANewSpeakerTakesTheNameAsGivenAndTheColourOfItsId) {
  Strings ids;
  for (const char* label : {"New speaker", "New speaker", " Pad "}) {
    SCOPED_TRACE(label);
    const std::size_t before = emitted().size();
    auto made = call("db_create_speaker", Json{{"label", label}}, db_create_speaker_command);
    ASSERT_TRUE(made) << made.error().message;
    const std::string id = (*made)["id"].get<std::string>();
    EXPECT_TRUE(is_lowercase_uuid_v4(id)) << id;
    // Worked out from the returned id, since the id is new on each run and no fixed number could
    // stand here.
    const int color = store::default_speaker_color(id);
    EXPECT_EQ(made->dump(), fmt::format(R"({{"id":"{}","label":"{}","notes":null,"color":{}}})", id,
                                        label, color));
    // quote() wraps the label in single quotes, which makes the spaces around "Pad" visible in the
    // comparison. The last column shows that the row is not marked as the user's own.
    EXPECT_EQ(rows(fmt::format("SELECT quote(label), notes IS NULL, color, isUser FROM speaker "
                               "WHERE id = '{}'",
                               id)),
              fmt::format("'{}'|1|{}|0", label, color));
    EXPECT_EQ(
        emitted_from(before),
        (Strings{fmt::format(R"(speaker:created {{"speakerId":"{}","label":"{}","color":{}}})", id,
                             label, color),
                 kSpeakersChanged}));
    ids.push_back(id);
  }
  EXPECT_NE(ids[0], ids[1]) << "the same name makes two speakers";
}

// A blank name is refused with the rename's text; nothing is stored or announced.
TEST_F(SpeakerCommands, ABlankNameMakesNoSpeaker) {
  // Compared with a count taken beforehand, because the library already holds speakers such as Ana
  // and Bo.
  const std::string before = rows("SELECT count(*) FROM speaker");
  for (const char* label : {"", " ", "\t\n", " \u00a0 "}) {
    SCOPED_TRACE(fmt::format("'{}'", label));
    EXPECT_EQ(answer("db_create_speaker", Json{{"label", label}}, db_create_speaker_command),
              "error: Speaker label must not be empty");
  }
  EXPECT_EQ(rows("SELECT count(*) FROM speaker"), before);
  EXPECT_TRUE(emitted().empty());
}

// A label of only invisible characters reads as no name; one past the limit is refused too.
TEST_F(SpeakerCommands, AnInvisibleOrOverlongLabelIsRefusedUnstoredAndUnannounced) {
  // One character past the longest name allowed, so the limit itself is what gets tested.
  const std::string too_long(text::kMaxNameLength + 1, 'x');
  const std::string sentence = "Speaker label can have at most 500 characters.";
  const std::string matchers = cached("ana");
  std::vector<Refusal> cases;
  // U+200B is the zero width space, U+200D and U+200C the zero width joiner and non-joiner;
  // trimming ordinary blanks alone would leave them as a label. Three labels on three commands
  // make nine refusals.
  for (const std::string& label :
       {std::string("\u200b"), std::string(" \u200d\u200c "), too_long}) {
    const std::string error = label == too_long ? sentence : "Speaker label must not be empty";
    cases.push_back(
        {"db_create_speaker", Json{{"label", label}}, db_create_speaker_command, error});
    cases.push_back({"db_rename_speaker", Json{{"speakerId", "ana"}, {"label", label}},
                     db_rename_speaker_command, error});
    cases.push_back(
        {"db_upsert_user_speaker", Json{{"label", label}}, db_upsert_user_speaker_command, error});
  }
  expect_refused(cases, "SELECT id, label, isUser FROM speaker ORDER BY id");
  EXPECT_EQ(cached("ana"), matchers);
}

// The trigger aborts the insert, so the command returns before its emits. The message is compared
// at its start and end, as the new speaker's id stands in between and differs on each run.
TEST_F(SpeakerCommands, ASpeakerThatCannotBeStoredIsNotAnnounced) {
  exec("CREATE TRIGGER refuse_speakers BEFORE INSERT ON speaker "
       "BEGIN SELECT RAISE(ABORT, 'speakers refused'); END");
  const std::string got =
      answer("db_create_speaker", Json{{"label", "Dee"}}, db_create_speaker_command);
  EXPECT_EQ(got.rfind("error: Failed to upsert speaker ", 0), 0u) << got;
  EXPECT_TRUE(got.ends_with(": speakers refused")) << got;
  EXPECT_TRUE(emitted().empty());
}

// The cases run in order on one library, so a stored value includes the earlier renames: after the
// first, Ana is "Annie" and Bo still "L-bo"; the blank name in the last leaves "Annie;Annie" as it
// was.
TEST_F(SpeakerCommands, ARenameStoresCachesAndAnnouncesTheTrimmedName) {
  struct Case {
    std::string_view speaker;
    std::string_view label;
    const char* answer;
    const char* stored;    // Ana's and Bo's labels afterwards
    const char* announced; // the label of `speaker:renamed`; nullptr: nothing emitted
  };
  // For the unknown id "ghost" no row is updated, yet the command answers null and announces the
  // label.
  const Case cases[] = {
      {"ana", "  Annie\t", "null", "Annie;L-bo", "Annie"},
      {"bo", "Annie", "null", "Annie;Annie", "Annie"}, // a name two speakers share
      {"ghost", "Ghost", "null", "Annie;Annie", "Ghost"},
      {"ana", " \u00a0 ", "error: Speaker label must not be empty", "Annie;Annie", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} '{}'", c.speaker, c.label));
    const std::size_t before = emitted().size();
    EXPECT_EQ(rename(c.speaker, c.label), c.answer);
    EXPECT_EQ(rows("SELECT label FROM speaker WHERE id IN ('ana', 'bo') ORDER BY id"), c.stored);
    if (c.announced) {
      EXPECT_EQ(emitted_from(before),
                (Strings{fmt::format(R"(speaker:renamed {{"speakerId":"{}","label":"{}"}})",
                                     c.speaker, c.announced),
                         kSpeakersChanged}));
    } else {
      EXPECT_TRUE(emitted_from(before).empty());
    }
  }
  // Read after the loop, so this also shows that the refused blank name left Ana's cached label
  // alone.
  EXPECT_EQ(cached("ana"), "Annie|Annie");
  EXPECT_EQ(cached("bo"), "Annie|Annie");
  // A rename must not create the speaker it cannot find.
  EXPECT_EQ(rows("SELECT count(*) FROM speaker WHERE id = 'ghost'"), "0");
}

TEST_F(SpeakerCommands, ANameThatCannotBeStoredIsTheRenamesError) {
  // Fires on updates of the label column alone, so other writes to the speaker table still go
  // through.
  exec("CREATE TRIGGER refuse_labels BEFORE UPDATE OF label ON speaker "
       "BEGIN SELECT RAISE(ABORT, 'labels refused'); END");
  // Made live so that the empty given() below means no refresh was started, not that there was no
  // session to refresh.
  go_live(kMeeting);
  EXPECT_EQ(rename("ana", "Annie"), "error: Failed to update speaker label ana: labels refused");
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'ana'"), "L-ana");
  EXPECT_EQ(cached("ana"), "L-ana|L-ana") << "the matchers keep the stored name";
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(engine_->given().empty());
}

TEST_F(SpeakerCommands, ARenameRefreshesTheLiveVocabularyAndThePeopleTitle) {
  // Ana has to take part in the meeting, and the title has to be her old label, before her rename
  // has a title to change.
  participant(kMeeting, "ana");
  people_title("L-ana");
  go_live(kMeeting);
  EXPECT_EQ(rename("ana", "Dana Lee"), "null");
  ASSERT_EQ(engine_->given().size(), 1u);
  // The engine gets the full "Dana Lee" while the title takes just "Dana", so the two expectations
  // differ for one rename.
  const Strings terms = speaker::testing::term_texts(engine_->given().back());
  EXPECT_NE(std::find(terms.begin(), terms.end(), "Dana Lee"), terms.end());
  EXPECT_EQ(title(), "Dana");
}

TEST_F(SpeakerCommands, UnassignClearsTheLineAndItsPendingPick) {
  // s1 starts with a manual speaker and filled match columns, so the last query can show them all
  // cleared; s2 has no speaker from the start.
  store_line({.id = "s1", .speaker = "ana", .manual = true, .rule = "margin"});
  exec("UPDATE segment SET confidence = 0.9, runnerUpSpeakerId = 'bo', runnerUpMargin = 0.2 "
       "WHERE id = 's1'");
  store_line({.id = "s2", .start = 20});
  {
    // The inner block releases the lock before the commands run, as they work on the same picks.
    auto picks = state_->live_picks->lock();
    picks->picks["s1"] = LivePick{.speaker_id = "bo"};
    picks->picks["u9"] = LivePick{.speaker_id = "ana"};
  }
  // s2 has no speaker and ghost no row, but both still answer null and emit the same two events.
  // No title event follows for them, since s1 has already brought the title back to the
  // placeholder.
  for (const char* id : {"s1", "s2", "ghost"}) {
    SCOPED_TRACE(id);
    const std::size_t before = emitted().size();
    EXPECT_EQ(unassign(id), "null");
    Strings expected{fmt::format(R"(speaker:unassigned {{"segmentId":"{}"}})", id), kLineChanged};
    // Ana's only line goes: the people title falls back to the placeholder.
    if (std::string_view(id) == "s1")
      expected.push_back(fmt::format(R"(meeting:title_updated {{"meetingId":"{}",)"
                                     R"("title":"New recording","previousTitle":null}})",
                                     kMeeting));
    EXPECT_EQ(emitted_from(before), expected);
  }
  EXPECT_EQ(rows("SELECT id, speakerId, manualAssignment, assignmentKind, matchRule, confidence, "
                 "runnerUpSpeakerId, runnerUpMargin FROM segment ORDER BY id"),
            "s1|NULL|0|NULL|NULL|NULL|NULL|NULL;s2|NULL|0|NULL|NULL|NULL|NULL|NULL");
  const auto picks = state_->live_picks->lock();
  ASSERT_EQ(picks->picks.size(), 1u);
  EXPECT_EQ(picks->picks.begin()->first, "u9") << "only the line's own pick goes";
}

// Bo still takes part once Ana's line is cleared, so "L-ana/L-bo" shrinks to "L-bo" instead of
// falling back to the placeholder.
TEST_F(SpeakerCommands, UnassignRetitlesTheLinesMeeting) {
  store_line({.id = "s1", .speaker = "ana"});
  participant(kMeeting, "bo");
  people_title("L-ana/L-bo");
  EXPECT_EQ(unassign("s1"), "null");
  EXPECT_EQ(title(), "L-bo");
}

// The abort surfaces from the store call, ahead of the events, so Ana stays on the line and no
// window is told otherwise.
TEST_F(SpeakerCommands, AnUnassignThatCannotBeStoredIsNotAnnounced) {
  store_line({.id = "s1", .speaker = "ana"});
  exec("CREATE TRIGGER refuse_lines BEFORE UPDATE ON segment "
       "BEGIN SELECT RAISE(ABORT, 'lines refused'); END");
  EXPECT_EQ(unassign("s1"), "error: Failed to manually unassign segment speaker s1: lines refused");
  EXPECT_EQ(rows("SELECT speakerId FROM segment"), "ana");
  EXPECT_TRUE(emitted().empty());
}

} // namespace
} // namespace vorma::app::speaker::commands
