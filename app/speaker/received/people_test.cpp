/*
 * Checks how the voices in one meeting's unattributed lines are turned into a ranked list of
 * likely people. The fixture fills a small database with known voices and with lines placed along
 * or near a voice's axis, then builds a received context and passes it to `series_people`, so
 * candidate choice, voice matching and ranking are tested together. The context holds the frequent
 * speakers and a cache of voice references, and must exist before any rows are computed. The last
 * test goes one step further, from rows to roster entries filtered by dismissals.
 */
#include "app/speaker/received/people.h"

#include <gtest/gtest.h>

#include "app/speaker/received/received.h"
#include "app/speaker/testing/learn_fixture.h"

namespace vorma::app::speaker {
namespace {

using Mode = settings::KnownSpeakerSuggestions;
using testing::learn::between;
using testing::learn::LearnTest;
using testing::learn::Line;
using testing::learn::near;
using testing::learn::voice;
using Ids = std::vector<std::string>;

constexpr std::string_view kM = "received";

// Traced: "me" and "ann" lead as seeds; of the second list "bob" is removed and "ann" is a repeat,
// so "cid" is left; of the third "cid" is now a repeat and "eve" is removed, so "dee" is left.
TEST(CandidateSpeakerIds, SeedsThenFrequentThenSeriesWithoutRemovedOrRepeats) {
  EXPECT_EQ(candidate_speaker_ids(Ids{"me", "ann"}, Ids{"bob", "ann", "cid"},
                                  Ids{"cid", "dee", "eve"}, {"bob", "eve"}),
            (Ids{"me", "ann", "cid", "dee"}));
}

class SeriesPeople : public LearnTest {
protected:
  void SetUp() override {
    LearnTest::SetUp();
    meeting(kM);
    meeting("library");
  }
  // A known voice: a voice reference along `axis` and, when frequent, an
  // attributed line elsewhere in the library.
  void person(std::string_view id, std::size_t axis, bool frequent = true) {
    speaker(id, id);
    voice_ref(id, 0, voice(axis));
    // The attributed line is what makes the person a frequent speaker. Without it the voice is
    // known but is not a candidate, unless the meeting's series brings the person in.
    if (frequent)
      line({.id = fmt::format("lib-{}", id), .meeting = "library", .speaker = std::string(id)});
  }
  // `count` unattributed lines of M in the voice along `axis`, tilted by
  // `t`, `t` + 0.01, ...; the first `mic` of them on the microphone.
  void lines(std::string_view prefix, std::size_t axis, int count, int mic = 0, float t = 0.2f,
             std::string text = "words") {
    // Each line lasts 8 s in a 10 s slot. A larger `i` tilts further from the axis, so the first
    // line of a call is its nearest match.
    for (int i = 0; i < count; ++i)
      line({.id = fmt::format("{}{}", prefix, i),
            .meeting = std::string(kM),
            .source = i < mic ? "microphone" : "system",
            .start = 10.0 * next_,
            .end = 10.0 * next_ + 8,
            .embedding = near(axis, t + 0.01f * static_cast<float>(i)),
            .text = text});
    // Carries the slot count over to the next call, so lines of different voices do not overlap:
    // after three "a" lines, the first "b" line starts at 30 s.
    next_ += count;
  }
  // Builds a new context on each call, so rows written between two calls are seen. A failure is
  // recorded by EXPECT_TRUE before the empty list is returned, so a test that expects no rows
  // cannot pass because of an error.
  std::vector<SeriesRow> people(Mode mode = Mode::SuggestOnly,
                                const std::set<std::string, std::less<>>& excluded = {}) {
    auto context = new_received_context(pool(), mode);
    EXPECT_TRUE(context) << context.error().message;
    if (!context) return {};
    auto rows = series_people(*context, pool(), kM, excluded);
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<SeriesRow>{};
  }
  static Ids speakers_of(const std::vector<SeriesRow>& rows) {
    Ids out;
    for (const auto& row : rows)
      out.push_back(row.speaker_id);
    return out;
  }
  int next_ = 0;
};

TEST_F(SeriesPeople, AMatchingVoiceBecomesARowWithItsBestLines) {
  person("ann", 0);
  // Ten lines with tilts 0.20 to 0.29, five of them on the microphone, and blanks around the text
  // to show that it is trimmed.
  lines("a", 0, 10, 5, 0.2f, "  we ship on friday \n");
  const auto rows = people();
  ASSERT_EQ(rows.size(), 1u);
  const SeriesRow& ann = rows[0];
  EXPECT_EQ(ann.speaker_id, "ann");
  EXPECT_EQ(ann.hits, 10u);
  // "a8" and "a9" are counted in `hits` but fall outside the cap on listed lines.
  EXPECT_EQ(ann.source_segment_ids, (Ids{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"}))
      << "the 8 best lines, best first";
  EXPECT_EQ(ann.channel, "system") << "5 against 5: a tie goes to the system channel";
  EXPECT_EQ(ann.last_utterance_text, "we ship on friday");
  // The end of the best line "a0", which runs from 0 to 8 s, and not of the last line, which ends
  // at 98 s.
  EXPECT_DOUBLE_EQ(ann.best_end, 8.0);
  // Cosine distance of a voice tilted by 0.2: 1 - 1/sqrt(1.04), about 0.0194.
  EXPECT_NEAR(ann.best_distance, 1.0f - 1.0f / std::sqrt(1.0f + 0.04f), 1e-5f);
}

TEST_F(SeriesPeople, RowsComeByLinesThenBestDistance) {
  person("ann", 0);
  person("bob", 1);
  person("cid", 2);
  person("dee", 3);
  lines("a", 0, 3, 2, 0.1f, " "); // 3 lines, the nearest voice; more microphone lines
  lines("b", 1, 4);               // 4 lines
  lines("c", 2, 2);               // 2 lines: not reported
  lines("d", 3, 3, 0, 0.3f);      // 3 lines, farther than Ann's
  const auto rows = people();
  // Bob's 4 lines come first. Ann and Dee tie at 3, and Ann's smaller tilt (0.1 against 0.3) puts
  // her ahead.
  EXPECT_EQ(speakers_of(rows), (Ids{"bob", "ann", "dee"}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].channel, "microphone");
  EXPECT_FALSE(rows[1].last_utterance_text) << "a blank line gives no text";
}

TEST_F(SeriesPeople, AmbiguousAndFarVoicesDoNotMatch) {
  person("ann", 0);
  person("bob", 1);
  // Three lines of each kind, a count that is enough for a row elsewhere, so an empty result comes
  // from the matching and not from too few lines.
  for (int i = 0; i < 3; ++i) {
    // As near to Bob as to Ann: no margin.
    line({.id = fmt::format("x{}", i), .meeting = std::string(kM), .embedding = between(0, 1)});
    // Nobody's voice.
    line({.id = fmt::format("y{}", i), .meeting = std::string(kM), .embedding = voice(5)});
  }
  EXPECT_TRUE(people().empty());
}

// The first case is the control: the same voice and lines do give a row, so in the other cases
// only the arrangement can hide Ann.
TEST_F(SeriesPeople, PeopleAlreadyInTheMeetingAreNeverReported) {
  enum class Arrange { Nothing, Participant, SpeaksThere, Removed, Excluded };
  const std::pair<const char*, Arrange> cases[] = {
      {"not in the meeting: reported", Arrange::Nothing},
      {"a participant", Arrange::Participant},
      {"speaks in the meeting", Arrange::SpeaksThere},
      {"removed from the meeting", Arrange::Removed},
      {"excluded by the caller", Arrange::Excluded},
  };
  for (const auto& [name, arrange] : cases) {
    SCOPED_TRACE(name);
    // Clears the previous case but keeps the user and both meetings, which SetUp made once. Rows
    // that name a speaker go before the speakers, and "lib-ann" has to go so that `person` can
    // insert it again.
    exec("DELETE FROM segment; DELETE FROM voice_reference; DELETE FROM meeting_participant; "
         "DELETE FROM meeting_removed_speaker; DELETE FROM speaker WHERE isUser = 0");
    next_ = 0;
    person("ann", 0);
    lines("a", 0, 3);
    std::set<std::string, std::less<>> excluded;
    switch (arrange) {
    case Arrange::Nothing: break;
    case Arrange::Participant: participant(kM, "ann"); break;
    case Arrange::SpeaksThere:
      // Starts at 500 s, well clear of the three lines to be matched, which end at 28 s.
      line({.id = "own", .meeting = std::string(kM), .speaker = "ann", .start = 500});
      break;
    case Arrange::Removed: removed(kM, "ann"); break;
    case Arrange::Excluded: excluded.insert("ann"); break;
    }
    EXPECT_EQ(speakers_of(people(Mode::SuggestOnly, excluded)),
              arrange == Arrange::Nothing ? Ids{"ann"} : Ids{});
  }
}

TEST_F(SeriesPeople, TheUserIsNeverReported) {
  // The user's reference lies on the very axis of the lines, so the voice fits and only the rule
  // about the user keeps the row away.
  voice_ref(user_id_, 0, voice(0));
  lines("a", 0, 3);
  EXPECT_TRUE(people().empty());
}

TEST_F(SeriesPeople, OtherMeetingsOfTheSeriesBringTheirPeople) {
  const std::string series = "recurringSeriesId = 'weekly', calendarSource = 'google'";
  exec(fmt::format("UPDATE meeting SET {} WHERE id = '{}'", series, kM));
  // Known voices; without frequent speakers (mode Off) only the series brings them.
  person("eve", 0, false);
  person("fay", 1, false);
  person("gus", 2, false);
  person("hal", 3, false);
  meeting("last-week", series);
  participant("last-week", "eve");
  line({.id = "own-line", .meeting = "last-week", .speaker = "hal"});
  // A received copy of the series and a copied line do not count.
  meeting("copy", series);
  copied("copy");
  participant("copy", "fay");
  line({.id = "copied-line", .meeting = "last-week", .speaker = "gus", .copied = true});
  // Nor does a meeting of another calendar's series of the same id.
  meeting("elsewhere", "recurringSeriesId = 'weekly', calendarSource = 'outlook'");
  participant("elsewhere", "fay");
  // Each of the four voices gets enough lines for a row, so Fay and Gus can be absent only because
  // the series does not bring them.
  lines("e", 0, 3);
  lines("f", 1, 3);
  lines("g", 2, 3);
  lines("h", 3, 3);
  EXPECT_EQ(speakers_of(people(Mode::Off)), (Ids{"eve", "hal"}));
}

TEST_F(SeriesPeople, AMeetingOutsideASeriesStillHasItsSeedsAndFrequentSpeakers) {
  person("ann", 0);
  person("bob", 1, false);
  participant("library", "bob"); // not frequent, and no series to bring him
  lines("a", 0, 3);
  lines("b", 1, 3);
  EXPECT_EQ(speakers_of(people()), Ids{"ann"});
  EXPECT_TRUE(people(Mode::Off).empty()) << "no frequent speakers";
}

TEST_F(SeriesPeople, TheContextReadsEachPersonsReferencesOnce) {
  person("ann", 0);
  // With the mode Off the list stays empty although Ann has an attributed line in the library.
  auto off = new_received_context(pool(), Mode::Off);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->frequent_speakers.empty());

  auto context = new_received_context(pool(), Mode::SuggestOnly);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->frequent_speakers, Ids{"ann"});
  lines("a", 0, 3);
  ASSERT_TRUE(series_people(*context, pool(), kM, {}));
  EXPECT_EQ(context->reference_cache.at("ann").size(), 1u);
  EXPECT_TRUE(context->reference_cache.at(user_id_).empty()) << "read, and found without any";

  // A reference added now is not seen by this batch's context.
  voice_ref("ann", 1, voice(4));
  // The second run uses the cached list, so the count stays at 1 although the database now holds
  // two references for Ann.
  ASSERT_TRUE(series_people(*context, pool(), kM, {}));
  EXPECT_EQ(context->reference_cache.at("ann").size(), 1u);
  drop_received_context(*context);
  EXPECT_TRUE(context->reference_cache.empty());
}

TEST_F(SeriesPeople, ReceivedCandidatesLeaveOutDismissedPeople) {
  person("ann", 0);
  person("bob", 1);
  lines("a", 0, 3);
  lines("b", 1, 3);
  ReceivedCandidates received;
  // The guard is a temporary and unlocks at the end of this statement. Were it kept in a variable,
  // `received_candidates_for` would wait for the same mutex forever.
  received.lock()->dismissed[std::string(kM)] = {"bob"};
  auto context = new_received_context(pool(), Mode::SuggestOnly);
  ASSERT_TRUE(context);
  auto candidates = received_candidates_for(received, *context, pool(), kM);
  ASSERT_TRUE(candidates) << candidates.error().message;
  ASSERT_EQ(candidates->size(), 1u);
  EXPECT_EQ((*candidates)[0].speaker_id, "ann");
  EXPECT_EQ((*candidates)[0].kind, RosterKind::Maybe);
}

} // namespace
} // namespace vorma::app::speaker
