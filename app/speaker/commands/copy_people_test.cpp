/*
 * Checks the closeness ranking and both commands against a database holding one copied meeting.
 * Lines are built at known tilts from an axis, so the expected distances can be computed
 * independently with tilt_distance and mean_tilts. The fixture creates the copied meeting before
 * each test; the tests add speakers, references and lines, then read the result directly or
 * through a command body.
 */
#include "app/speaker/commands/copy_people.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/speaker/testing/learn_fixture.h"

namespace vorma::app::speaker::commands {
namespace {

using Mode = settings::KnownSpeakerSuggestions;
using testing::learn::Line;
using testing::learn::near;
using testing::learn::voice;

constexpr std::string_view kCopy = "0b7e2a58-93c4-4d1e-8a6f-2c5d9e1f3a47";

// The distance of `near(axis, t)` from `voice(axis)`.
float tilt_distance(float t) { return 1.0f - 1.0f / std::sqrt(1.0f + t * t); }

class CopyPeople : public testing::learn::LearnTest {
protected:
  // The base setup comes first because the meeting and its copy record are written through it.
  void SetUp() override {
    LearnTest::SetUp();
    meeting(kCopy);
    copied(kCopy);
  }
  // Runs the body it is handed, so the name only labels the context and doesn't choose the
  // command.
  CommandResult call(const char* name, Json args, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, std::move(args), "main", app_);
    return body(context);
  }
  // `count` unattributed lines of the voice along `axis`, tilted by t, 2t, 3t, ...
  void lines(std::string_view prefix, std::size_t axis, int count, float t) {
    // The tilt uses i + 1, so no line lies exactly on the axis: with t = 0.05 and 25 lines, the
    // tilts run from 0.05 to 1.25, and the first lines are the closest.
    for (int i = 0; i < count; ++i)
      line({.id = fmt::format("{}{}", prefix, i),
            .meeting = std::string(kCopy),
            .start = 10.0 * i,
            .embedding = near(axis, t * static_cast<float>(i + 1))});
  }
  // A failed read is reported as a test failure and then yields an empty list, so the caller's
  // size check fails instead of an error being dereferenced.
  std::vector<CopyCloseness> closeness() {
    auto got = copy_closeness(pool(), kCopy);
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::vector<CopyCloseness>{};
  }
};

// The mean of the distances of lines tilted by t, 2t, ..., n·t.
float mean_tilts(float t, int n) {
  float sum = 0;
  for (int i = 1; i <= n; ++i)
    sum += tilt_distance(t * static_cast<float>(i));
  return sum / static_cast<float>(n);
}

TEST_F(CopyPeople, EachVoiceIsTheMeanOfItsTenClosestUnattributedLines) {
  speaker("ann", "Ann");
  speaker("bob", "Bob");
  speaker("cid", "Cid");
  voice_ref("ann", 0, voice(1)); // far from every line
  voice_ref("ann", 1, voice(0)); // the nearest of Ann's references counts
  voice_ref("bob", 0, voice(3));
  voice_ref("cid", 0, voice(0)); // Ann's twin: the tie goes by id
  lines("a", 0, 25, 0.05f);
  // Lines that never count, each as close as can be.
  line({.id = "owned", .meeting = std::string(kCopy), .speaker = "bob", .embedding = voice(0)});
  line({.id = "mixed", .meeting = std::string(kCopy), .embedding = voice(0)});
  line({.id = "hidden", .meeting = std::string(kCopy), .embedding = voice(0)});
  line({.id = "mute", .meeting = std::string(kCopy)});
  // The two flags are set on rows already inserted. If either line, or the owned one, were
  // counted, its distance of 0 would enter Ann's ten closest and pull her mean below the expected
  // value.
  exec("UPDATE segment SET embeddingAmbiguous = 1 WHERE id = 'mixed'");
  exec("UPDATE segment SET redacted = 1 WHERE id = 'hidden'");

  const auto got = closeness();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].speaker_id, "ann");
  EXPECT_EQ(got[1].speaker_id, "cid");
  EXPECT_EQ(got[2].speaker_id, "bob");
  // The ten closest of the 25 lines are those tilted 0.05 to 0.5; the other fifteen must not
  // affect the mean.
  EXPECT_NEAR(got[0].distance, mean_tilts(0.05f, 10), 1e-5f);
  // Exact equality is meant: both speakers' nearest reference is the same vector, so the same
  // arithmetic runs on the same lines, and only a true tie tests the order by id.
  EXPECT_EQ(got[1].distance, got[0].distance);
  EXPECT_NEAR(got[2].distance, 1.0f, 1e-5f);
}

// Tilts 0.2, 0.4 and 0.6 give distances of about 0.019, 0.072 and 0.143, so the mean is about
// 0.078. Dividing by ten instead of three would give about 0.023.
TEST_F(CopyPeople, FewerLinesThanTenAreAllAveraged) {
  speaker("ann", "Ann");
  voice_ref("ann", 0, voice(0));
  lines("a", 0, 3, 0.2f);
  auto got = call("db_copy_closeness", Json{{"meetingId", kCopy}}, db_copy_closeness_command);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0]["speakerId"], "ann");
  EXPECT_NEAR((*got)[0]["distance"].get<double>(), mean_tilts(0.2f, 3), 1e-5);
}

// Each meeting reaches a different early return: the first has a usable line but no copy record,
// the second is copied but its only line already has a speaker.
TEST_F(CopyPeople, NoClosenessWithoutACopyOrWithoutUnattributedLines) {
  speaker("ann", "Ann");
  voice_ref("ann", 0, voice(0));
  meeting("here");
  line({.id = "h1", .meeting = "here", .embedding = voice(0)});
  line({.id = "c1", .meeting = std::string(kCopy), .speaker = "ann", .embedding = voice(0)});
  for (std::string_view meeting : {std::string_view("here"), kCopy}) {
    SCOPED_TRACE(meeting);
    auto got = call("db_copy_closeness", Json{{"meetingId", meeting}}, db_copy_closeness_command);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->dump(), "[]");
  }
}

TEST_F(CopyPeople, RowMaybesAreListedOnlyWhenSuggesting) {
  speaker("ann", "Ann", 7);
  {
    RosterEntry entry;
    entry.speaker_id = "ann";
    entry.kind = RosterKind::Maybe;
    // The lock is a temporary that ends with this statement, so it is no longer held when the
    // command runs.
    state_->received_candidates->lock()->pending[std::string(kCopy)].push_back(entry);
  }
  // The candidate is placed once, before the loop, so the setting is the only thing the test
  // changes between rounds.
  for (Mode mode : {Mode::SuggestOnly, Mode::AutoAdd, Mode::Off}) {
    SCOPED_TRACE(settings::to_string(mode));
    use_setting(mode);
    auto got = call("db_list_row_maybes", Json::object(), db_list_row_maybes_command);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->dump(), mode == Mode::SuggestOnly
                               ? fmt::format(R"([{{"meetingId":"{}","speakerId":"ann",)"
                                             R"("label":"Ann","color":7}}])",
                                             kCopy)
                               : "[]");
  }
}

} // namespace
} // namespace vorma::app::speaker::commands
