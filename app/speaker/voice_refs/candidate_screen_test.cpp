/*
 * Checks which lines pass the screening for automatic enrolment and which are set aside once there
 * are more than can be clustered. Lines are built in memory by clean_line() and then spoilt in one
 * or two ways, so that each table case shows the effect of its change. Further tests cover the
 * order and content of the candidates, the cap of 400 from both sides, and the ranking function by
 * itself.
 */
#include "app/speaker/voice_refs/candidate_screen.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/testing/enrol_fixture.h"
#include "app/transcript/segments.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::enrol::voice;

// A clean 8 s system line of "ann" starting at `start`.
transcript::Segment clean_line(double start = 10, double seconds = 8) {
  // Passes every condition as it stands, so a test only has to change what it is about.
  transcript::Segment s;
  s.id = fmt::format("s{}", start);
  s.meeting_id = "m";
  s.speaker_id = "ann";
  s.source = "system";
  s.start_time = start;
  s.end_time = start + seconds;
  s.embedding = inference::embedding_to_blob(voice(0));
  return s;
}

struct ScreenCase {
  const char* name;
  void (*change)(transcript::Segment&);
  bool qualifies;
  // Expected value of the flag that says ambiguity alone ruled a line out.
  bool ambiguous_flag;
};

const ScreenCase kScreenCases[] = {
    {"CleanLine", [](transcript::Segment&) {}, true, false},
    {"ExactlySevenSeconds", [](transcript::Segment& s) { s.end_time = s.start_time + 7.0; }, true,
     false},
    {"JustUnderSevenSeconds", [](transcript::Segment& s) { s.end_time = s.start_time + 6.99; },
     false, false},
    {"NanDuration",
     [](transcript::Segment& s) { s.end_time = std::numeric_limits<double>::quiet_NaN(); }, false,
     false},
    {"OtherSource", [](transcript::Segment& s) { s.source = "microphone"; }, false, false},
    {"OtherSpeaker", [](transcript::Segment& s) { s.speaker_id = "bob"; }, false, false},
    {"NoSpeaker", [](transcript::Segment& s) { s.speaker_id.reset(); }, false, false},
    {"NoEmbedding", [](transcript::Segment& s) { s.embedding.reset(); }, false, false},
    {"EmptyEmbedding", [](transcript::Segment& s) { s.embedding->clear(); }, false, false},
    {"Redacted", [](transcript::Segment& s) { s.redacted = true; }, false, false},
    {"Ambiguous", [](transcript::Segment& s) { s.embedding_ambiguous = true; }, false, true},
    {"AmbiguousAndRedacted",
     [](transcript::Segment& s) {
       // Two faults at once: the line would be rejected even if it were unambiguous, so the flag
       // stays down. The short line in the next case works the same way.
       s.embedding_ambiguous = true;
       s.redacted = true;
     },
     false, false},
    {"AmbiguousAndShort",
     [](transcript::Segment& s) {
       s.embedding_ambiguous = true;
       s.end_time = s.start_time + 3;
     },
     false, false},
};

TEST(CandidateScreen, QualifyingLines) {
  for (const ScreenCase& c : kScreenCases) {
    std::vector<transcript::Segment> lines{clean_line()};
    c.change(lines[0]);
    const ScreenedCandidates got = screen_candidates(lines, "system", "ann", 0);
    // The table runs inside one test, so the case name is added to each check to tell which entry
    // failed.
    EXPECT_EQ(got.candidates.size(), c.qualifies ? 1u : 0u) << c.name;
    EXPECT_EQ(got.ambiguous, c.ambiguous_flag) << c.name;
    EXPECT_TRUE(got.overflow.empty()) << c.name;
  }
}

TEST(CandidateScreen, CandidatesKeepSegmentOrderDurationEmbeddingAndPickability) {
  // The 3 s line in the middle is dropped, so the second candidate must report position 2 in the
  // list and not 1 among the candidates.
  std::vector<transcript::Segment> lines{clean_line(0, 9), clean_line(20, 3), clean_line(30, 12)};
  lines[2].embedding = inference::embedding_to_blob(voice(1));
  const ScreenedCandidates got = screen_candidates(lines, "system", "ann", 25);
  ASSERT_EQ(got.candidates.size(), 2u);
  EXPECT_EQ(got.candidates[0].segment, 0u);
  EXPECT_DOUBLE_EQ(got.candidates[0].duration, 9);
  EXPECT_FALSE(got.candidates[0].pickable); // starts before the audio does
  EXPECT_EQ(got.candidates[0].embedding, voice(0));
  EXPECT_EQ(got.candidates[1].segment, 2u);
  EXPECT_TRUE(got.candidates[1].pickable);
  EXPECT_EQ(got.candidates[1].embedding, voice(1));

  // A line starting exactly at the audio's start can be cut.
  EXPECT_TRUE(screen_candidates(lines, "system", "ann", 30).candidates[1].pickable);
}

// 401 qualifying lines of 8 s at starts 0, 10, 20, ..., one of them shorter
// and one longer; the one the cut should leave out has its own voice.
struct CapCase {
  const char* name;
  double audio_start;
  std::size_t shorter; // index of a 7.5 s line, or past the end for none
  std::size_t longer;  // index of a 20 s line, or past the end for none
  // Index of the one line that should end up outside the clustering.
  std::size_t expected_overflow;
};

const CapCase kCapCases[] = {
    // All pickable and equally long: the later line goes.
    {"AllEqualTheLastGoes", 0, 999, 999, 400},
    // All pickable: the shortest goes, wherever it is.
    {"ShortestGoes", 0, 17, 999, 17},
    // Line 0 starts before the audio: not pickable goes first, however long.
    {"UnpickableGoesBeforeShorter", 5, 17, 0, 0},
};

TEST(CandidateScreen, MoreThanFourHundredKeepsPickableThenLongest) {
  for (const CapCase& c : kCapCases) {
    std::vector<transcript::Segment> lines;
    // One line more than the cap, so exactly one must overflow.
    for (std::size_t i = 0; i < 401; ++i) {
      double seconds = i == c.shorter ? 7.5 : (i == c.longer ? 20 : 8);
      // Starts are 10 s apart, so the 20 s line overlaps the next one; that has no effect, as each
      // line is judged by itself.
      lines.push_back(clean_line(static_cast<double>(i) * 10, seconds));
    }
    // An overflow entry carries no position, so the line is given a different voice to be
    // recognised by.
    lines[c.expected_overflow].embedding = inference::embedding_to_blob(voice(2));
    vorma::testing::LogCapture logs;
    const ScreenedCandidates got = screen_candidates(lines, "system", "ann", c.audio_start);
    ASSERT_EQ(got.candidates.size(), kMaxClusteredCandidates) << c.name;
    ASSERT_EQ(got.overflow.size(), 1u) << c.name;
    EXPECT_EQ(got.overflow[0].embedding, voice(2)) << c.name;
    EXPECT_DOUBLE_EQ(got.overflow[0].duration,
                     lines[c.expected_overflow].end_time - lines[c.expected_overflow].start_time)
        << c.name;
    // The choice is made in ranking order, but the kept candidates must come back in the order of
    // the segments.
    for (std::size_t k = 1; k < got.candidates.size(); ++k)
      EXPECT_LT(got.candidates[k - 1].segment, got.candidates[k].segment) << c.name;
    for (const Candidate& candidate : got.candidates)
      EXPECT_NE(candidate.segment, c.expected_overflow) << c.name;
    EXPECT_TRUE(logs.contains("auto-enrol: channel system has 401 qualifying segments; "
                              "clustering 400 (pickable first, then longest)"))
        << c.name;
  }
}

TEST(CandidateScreen, FourHundredAreAllClusteredWithoutALogLine) {
  std::vector<transcript::Segment> lines;
  // Exactly at the cap nothing is ranked or moved, which pins the comparison as "at most 400" and
  // not "fewer than 400".
  for (int i = 0; i < 400; ++i)
    lines.push_back(clean_line(i * 10.0));
  vorma::testing::LogCapture logs;
  const ScreenedCandidates got = screen_candidates(lines, "system", "ann", 0);
  EXPECT_EQ(got.candidates.size(), 400u);
  EXPECT_TRUE(got.overflow.empty());
  EXPECT_FALSE(logs.contains("qualifying segments"));
}

TEST(CandidateScreen, OrderTreatsANanDurationAsATie) {
  // Only the positions 0 and 1 decide a tie; the segment fields stay at their default and are not
  // looked at.
  std::vector<Candidate> c(2);
  c[0].duration = std::numeric_limits<double>::quiet_NaN();
  c[1].duration = 30;
  c[0].pickable = c[1].pickable = true;
  // Compared by length, the NaN would give no answer and 30 might win. As a tie the lower index
  // goes first, and swapping the arguments gives the opposite answer.
  EXPECT_TRUE(candidate_order(c, 0, 1));
  EXPECT_FALSE(candidate_order(c, 1, 0));
  // Being pickable is checked before the duration, so now the second candidate wins in spite of
  // its higher index.
  c[0].pickable = false;
  EXPECT_TRUE(candidate_order(c, 1, 0));
}

} // namespace
} // namespace vorma::app::speaker
