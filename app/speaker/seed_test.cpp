#include "app/speaker/seed.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/testing/store_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using settings::KnownSpeakerSuggestions;
using Ids = std::vector<std::string>;

// Meeting m: the user; participants p1 and p2 (p1 also frequent); the invitee
// inv bound by e-mail; gone, removed from m although it is a participant, an
// invitee and frequent; f1 and f2, frequent past speakers only.
class Seeding : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    StoreLibraryTest::SetUp();
    meeting("m");
    meeting("past", 10);
    for (const char* id : {"p1", "p2", "inv", "gone", "f1", "f2"})
      speaker(id, id);
    for (const char* id : {"gone", "me", "p1", "p2"})
      participant("m", id);
    removed("m", "gone");
    attendee("m", " Inv@Example.COM ");
    attendee("m", "gone@example.com");
    attendee("m", "stranger@example.com");
    attendee("m", std::nullopt);
    email_binding("inv", "inv@example.com");
    email_binding("gone", "gone@example.com");
    frequent("f1", 3);
    frequent("gone", 2);
    frequent("p1", 2);
    frequent("f2", 1);
  }

  void frequent(std::string_view id, int lines) {
    voice_ref(id);
    for (int i = 0; i < lines; ++i)
      line(fmt::format("{}-{}", id, i), "past", id);
  }
};

TEST_F(Seeding, ExpectedThenFrequentWithoutRepeatsOrRemovedSpeakers) {
  struct Case {
    KnownSpeakerSuggestions level;
    Ids frequent;
  };
  const Case cases[] = {
      {KnownSpeakerSuggestions::SuggestOnly, {"f1", "f2"}},
      {KnownSpeakerSuggestions::AutoAdd, {"f1", "f2"}},
      {KnownSpeakerSuggestions::Off, {}},
      {KnownSpeakerSuggestions::Unknown, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(settings::to_string(c.level));
    vorma::testing::LogCapture logs;
    const CandidateSeeds seeds = seed_candidate_speakers(pool(), "m", c.level);
    EXPECT_EQ(seeds.expected, (Ids{"me", "p1", "p2", "inv"}));
    EXPECT_EQ(seeds.frequent, c.frequent);
    EXPECT_TRUE(logs.contains("Preloading 2 expected speaker(s) from calendar invites"));
    // The count is of the rows read, before the filtering.
    EXPECT_EQ(logs.contains("Preloading 4 frequent past speaker(s) for known-speaker suggestions"),
              !c.frequent.empty());
    EXPECT_EQ(logs.contains("frequent"), !c.frequent.empty());
  }
}

TEST_F(Seeding, NothingToSeed) {
  no_user();
  meeting("empty");
  EXPECT_EQ(seed_candidate_speakers(pool(), "empty", KnownSpeakerSuggestions::Off),
            CandidateSeeds{});
  vorma::testing::LogCapture logs;
  EXPECT_EQ(seed_candidate_speakers(pool(), "", KnownSpeakerSuggestions::SuggestOnly),
            CandidateSeeds{});
  EXPECT_TRUE(logs.lines().empty());
}

struct FailingSource {
  const char* drop;
  const char* warning;
  CandidateSeeds seeds;
};

class SeedingWithAFailingSource : public Seeding,
                                  public ::testing::WithParamInterface<FailingSource> {};

TEST_P(SeedingWithAFailingSource, OnlyThatSourceIsDropped) {
  const FailingSource& c = GetParam();
  exec(fmt::format("DROP TABLE {}", c.drop));
  vorma::testing::LogCapture logs;
  EXPECT_EQ(seed_candidate_speakers(pool(), "m", KnownSpeakerSuggestions::SuggestOnly), c.seeds);
  // Whether the prepare or the first step meets the missing table depends on
  // whether the reader had read the schema before the drop: only the source
  // and the cause are the warning's own.
  EXPECT_TRUE(logs.contains(c.warning));
  EXPECT_TRUE(logs.contains(fmt::format("no such table: {}", c.drop)));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SeedingWithAFailingSource,
    ::testing::Values(
        FailingSource{"meeting_removed_speaker",
                      "Failed to load removed speakers for seeding: ",
                      {{"me", "gone", "p1", "p2", "inv"}, {"f1", "f2"}}},
        FailingSource{"meeting_participant",
                      "Failed to load meeting participants for seeding: ",
                      {{"me", "inv"}, {"f1", "p1", "f2"}}},
        FailingSource{"meeting_attendee",
                      "Failed to load expected speakers for seeding: ",
                      {{"me", "p1", "p2"}, {"f1", "f2"}}},
        FailingSource{"voice_reference",
                      "Failed to load top-N speakers for seeding: ",
                      {{"me", "p1", "p2", "inv"}, {}}}),
    [](const ::testing::TestParamInfo<FailingSource>& info) {
      return std::string(info.param.drop);
    });

} // namespace
} // namespace vorma::app::speaker
