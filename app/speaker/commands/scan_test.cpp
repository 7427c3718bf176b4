/*
 * Scans small fixture libraries for Ann's voice and checks the grades, the order and the progress
 * events. Ann and Bob have one reference each, and the test lines carry a voice placed exactly on,
 * or one float step past, the distance that separates the grades. The first test confirms that
 * placement with the real distance function, so a failure there explains failures in the grading
 * test.
 */
#include "app/speaker/commands/scan.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/speaker/testing/learn_fixture.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::commands {
namespace {

using testing::learn::kVoiceDims;
using testing::learn::voice;

// Ann's voice at the largest distance the scorer can report that is still
// within 0.27 (1 - 0.73f, in single precision), or one step past it.
std::vector<float> ann_at_high_edge(bool past) {
  auto v = voice(0);
  // `nextafter` towards zero gives the next smaller float, so the similarity drops by one step and
  // the distance rises just over the edge.
  v[0] = past ? std::nextafter(0.73f, 0.0f) : 0.73f;
  // Puts the rest of the length in the last dimension, about 0.683 for 0.73, so the vector keeps
  // length one and its first value is its similarity to Ann.
  v[kVoiceDims - 1] = std::sqrt(1.0f - v[0] * v[0]);
  return v;
}

class ScanCommand : public testing::learn::LearnTest {
protected:
  void SetUp() override {
    LearnTest::SetUp();
    speaker("ann", "Ann");
    speaker("bob", "Bob");
    voice_ref("ann", 0, voice(0));
    voice_ref("bob", 0, voice(1));
  }

  // A meeting `hours_ago` old with `n` unassigned 8 s lines of `embedding`.
  void meeting_with(std::string_view id, double hours_ago, int n,
                    std::optional<std::vector<float>> embedding) {
    // Start times are in seconds, hence the 3600. Lines then begin 10 s apart: three of them cover
    // 0 to 8, 10 to 18 and 20 to 28.
    meeting(id, "", now_seconds() - hours_ago * 3600);
    for (int i = 0; i < n; ++i)
      line({.id = fmt::format("{}-{}", id, i),
            .meeting = std::string(id),
            .start = 10.0 * i,
            .end = 10.0 * i + 8,
            .embedding = embedding});
  }

  CommandResult scan(std::string_view speaker_id) {
    CommandContext call("db_scan_speaker_meetings", Json{{"speakerId", speaker_id}}, "main", app_);
    return db_scan_speaker_meetings_command(call);
  }

  // "done/total" of each progress event, in order.
  std::string progress() const {
    std::string out;
    for (const auto& payload : events("speaker:scan_progress"))
      out += fmt::format("{}{}/{}", out.empty() ? "" : " ", payload["done"].get<int>(),
                         payload["total"].get<int>());
    return out;
  }
};

TEST_F(ScanCommand, TheFixtureVoicesSitOnEitherSideOfTheHighEdge) {
  EXPECT_LE(inference::cosine_distance(ann_at_high_edge(false), voice(0)), 0.27f);
  EXPECT_GT(inference::cosine_distance(ann_at_high_edge(true), voice(0)), 0.27f);
}

TEST_F(ScanCommand, CandidatesAreGradedAndOrderedWithProgressPerMeeting) {
  // "three" is older than "three-past" but must come first, which shows that distance and not age
  // settles an equal line count. "voiceless" has no embeddings and "joined" already lists Ann, so
  // neither may come back.
  meeting_with("one", 1, 1, ann_at_high_edge(false));
  meeting_with("two", 2, 2, ann_at_high_edge(false));
  meeting_with("three-past", 3, 3, ann_at_high_edge(true));
  meeting_with("three", 4, 3, ann_at_high_edge(false));
  meeting_with("voiceless", 5, 3, std::nullopt);
  meeting_with("joined", 6, 3, ann_at_high_edge(false));
  participant("joined", "ann");

  auto found = scan("ann");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ((*found)["hasVoiceRefs"], true);
  std::string graded;
  for (const auto& candidate : (*found)["candidates"])
    graded += fmt::format(
        "{}{}:{}:{}", graded.empty() ? "" : " ", candidate["meetingId"].get<std::string>(),
        candidate["claimableCount"].get<int>(), candidate["confidence"].get<std::string>());
  // More lines first, then the nearer voice.
  EXPECT_EQ(graded, "three:3:high three-past:3:medium two:2:medium one:1:low");
  // Six meetings give seven events. The total includes "voiceless" and "joined" although neither
  // becomes a candidate.
  EXPECT_EQ(progress(), "0/6 1/6 2/6 3/6 4/6 5/6 6/6");
  for (const auto& payload : events("speaker:scan_progress"))
    EXPECT_EQ(payload["speakerId"], "ann");
  // The scan claims lines in its answer but leaves them unassigned in the database.
  EXPECT_EQ(rows("SELECT count(*) FROM segment WHERE speakerId IS NOT NULL"), "0");
}

TEST_F(ScanCommand, ASpeakerWithoutReferencesAnswersAtOnce) {
  speaker("cid");
  // Ann would match these lines, so the empty answer comes from cid having no reference, not from
  // a lack of speech.
  meeting_with("m1", 1, 3, ann_at_high_edge(false));
  auto found = scan("cid");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->dump(), R"({"hasVoiceRefs":false,"candidates":[]})");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(ScanCommand, AnEmptyLibraryReportsOnceAndFailuresAreTheError) {
  auto found = scan("ann");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->dump(), R"({"hasVoiceRefs":true,"candidates":[]})");
  // With no meetings the closing event is the sole one, and it reads 0 of 0.
  EXPECT_EQ(progress(), "0/0");

  // Breaks the reference query, which runs before the scan. Events of the first scan are still
  // held, so an unchanged "0/0" below means the failed one added none.
  exec("ALTER TABLE voice_reference RENAME TO voice_reference_gone");
  auto failed = scan("ann");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("failed to fetch voice references: "))
      << failed.error().message;
  EXPECT_EQ(progress(), "0/0") << "no more progress";
}

} // namespace
} // namespace vorma::app::speaker::commands
