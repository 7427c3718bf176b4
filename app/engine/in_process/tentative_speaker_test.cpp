/*
 * Checks the tentative speaker rules, the lane lock, the line times and the confidence scales
 * against a fake speaker service. The main test is a table: each case sets what the fake returns,
 * runs tentative_speaker, and compares the route, speaker and confidence. Smaller tests cover what
 * the table can't show, such as a missing meeting or a call that must not happen. The cases share
 * the fixture's one fake, so it has to be reset before each of them.
 */
#include "app/engine/in_process/tentative_speaker.h"

#include <functional>
#include <variant>

#include <gtest/gtest.h>

#include "app/engine/in_process/app_engine_host.h"
#include "app/engine/persistence/testing/attribution_fakes.h"

namespace vorma::app::engine {
namespace {

using settings::KnownSpeakerSuggestions;
using speaker::MatchDecision;
using speaker::NearestSpeaker;
using vorma::engine::NoAnswer;
using vorma::engine::NoCandidate;
using vorma::engine::TentativeCandidate;

// One embedding serves all the calls; the cases differ in what the fake is told to return, not in
// the voice.
const std::vector<float> kVoice{0.1f, 0.2f, 0.3f};

NearestSpeaker bank(std::string id, std::string label, float distance,
                        std::optional<float> margin = std::nullopt) {
  NearestSpeaker n;
  n.speaker_id = std::move(id);
  n.label = std::move(label);
  n.distance = distance;
  // Derived from the margin so the two fields agree: distance 0.30 with margin 0.2 puts the
  // runner-up at 0.50. Without a margin there is no runner-up.
  if (margin) n.runner_up_distance = distance + *margin;
  n.margin = margin;
  return n;
}

// The default "flat" rule still lets tentative_speaker go on to the anchors; only "margin" skips
// them.
MatchDecision decided(std::string id, std::optional<float> distance,
                          std::string rule = "flat") {
  MatchDecision d;
  d.speaker_id = std::move(id);
  d.distance = distance;
  d.match_rule = speaker::parse_match_rule(rule);
  return d;
}

struct TentativeCase {
  const char* name;
  // Runs after the reset and the default labels, so a case can override either.
  std::function<void(testing::AttributionSpeakers&)> given;
  std::string source = "microphone";
  std::optional<std::string> active;
  KnownSpeakerSuggestions setting = KnownSpeakerSuggestions::SuggestOnly;
  // Expected: empty `via` means no pick.
  std::string via;
  std::string speaker;
  // None means the pick must carry no confidence, not that it goes unchecked.
  std::optional<float> confidence;
};

// Adds nothing to the base fixture; it gives these tests their own suite name.
class TentativeSpeaker : public testing::AttributionTest {};

TEST_F(TentativeSpeaker, AnswersByTheFirstRuleThatPicks) {
  const std::vector<TentativeCase> cases = {
      {"locked to one speaker, whatever the voice",
       [](auto& s) {
         s.locked["mic"] = true;
         s.rosters["mic"] = std::vector<std::string>{"ann"};
         // At 0.1 this voice would pass the suggest gate on its own, so the case shows that the
         // lock comes first.
         s.candidate_nearest = bank("bob", "Bob", 0.1f);
       },
       "microphone", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "locked", "ann",
       std::nullopt},
      {"locked with an empty roster: nothing even with a close bank voice",
       [](auto& s) {
         // No roster is set, so the lock has nobody to name and the close bank voice must still be
         // ignored.
         s.locked["mic"] = true;
         s.candidate_nearest = bank("bob", "Bob", 0.1f);
       },
       "microphone", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "", "", std::nullopt},
      {"locked with two speakers: the nearest of them",
       [](auto& s) {
         s.locked["system"] = true;
         s.rosters["system"] = std::vector<std::string>{"ann", "bob"};
         // Distance 0.2 gives the expected confidence: 1 − 0.2 / 0.4 = 0.5.
         s.list_match = speaker::MatchDecision{.speaker_id = "bob", .label = "Bob", .distance = 0.2f};
       },
       "system", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "locked", "bob", 0.5f},
      {"bank at 0.39 without runner-up passes the gate",
       [](auto& s) { s.candidate_nearest = bank("bob", "Bob", 0.39f); }, "system", std::nullopt,
       KnownSpeakerSuggestions::SuggestOnly, "candidate-pool", "bob", 0.025f},
      {"bank at 0.39 with margin 0.04 fails the gate",
       [](auto& s) { s.candidate_nearest = bank("bob", "Bob", 0.39f, 0.04f); }, "system",
       std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "", "", std::nullopt},
      {"active speaker ranked first at 0.45 is held by the bank route",
       [](auto& s) {
         // 0.45 lies between the suggest gate (0.4) and the exit bar (0.5), so only a hold can
         // answer. Its confidence would be −0.125 and is clamped to 0.
         s.ranked = {{"ann", 0.45f}, {"bob", 0.6f}};
       },
       "system", "ann", KnownSpeakerSuggestions::SuggestOnly, "held", "ann", 0.0f},
      {"active speaker not ranked first, the pool names it: held by the pool route",
       [](auto& s) {
         // Bob ranks first, which closes the bank route. Ann's 0.45 in the pool misses the 0.4
         // gate but is under the 0.5 exit bar, and margin 0.15 clears 0.05.
         s.ranked = {{"bob", 0.44f}, {"ann", 0.45f}};
         s.candidate_nearest = bank("ann", "Ann", 0.45f, 0.15f);
       },
       "system", "ann", KnownSpeakerSuggestions::SuggestOnly, "held", "ann", 0.0f},
      {"active speaker not ranked first, the pool names another: nothing",
       [](auto& s) {
         s.ranked = {{"bob", 0.44f}, {"ann", 0.45f}};
         // Bob at 0.44 is too far to be suggested and is not the active speaker, so neither pool
         // rule applies.
         s.candidate_nearest = bank("bob", "Bob", 0.44f, 0.16f);
       },
       "system", "ann", KnownSpeakerSuggestions::SuggestOnly, "", "", std::nullopt},
      {"off: no bank decision, so no candidate-pool pick",
       [](auto& s) { s.candidate_nearest = bank("bob", "Bob", 0.1f); }, "system", std::nullopt,
       KnownSpeakerSuggestions::Off, "", "", std::nullopt},
      {"off: no pool hold either",
       [](auto& s) {
         // Ann is second in the ranking and the setting leaves the bank empty, so both hold routes
         // are closed.
         s.ranked = {{"bob", 0.44f}, {"ann", 0.45f}};
         s.candidate_nearest = bank("ann", "Ann", 0.45f);
       },
       "system", "ann", KnownSpeakerSuggestions::Off, "", "", std::nullopt},
      {"off: the bank hold still answers",
       [](auto& s) {
         // The cached ranking is read whatever the setting; 0.3 gives confidence 1 − 0.75 = 0.25.
         s.ranked = {{"ann", 0.3f}};
       },
       "system", "ann", KnownSpeakerSuggestions::Off, "held", "ann", 0.25f},
      {"off: an anchor pick still answers",
       [](auto& s) { s.anchored = decided("ann", 0.2f, "anchor"); }, "system", std::nullopt,
       KnownSpeakerSuggestions::Off, "active", "ann", 0.5f},
      {"no voice references: the user on the microphone",
       [](auto& s) {
         // A count of zero, not a missing one, opens the cold start. The user is picked without a
         // voice comparison, hence no confidence.
         s.voice_refs = std::uint64_t{0};
         s.user = speaker::store::Speaker{"me", "Me", std::nullopt, 3};
       },
       "microphone", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "cold-start-user", "me",
       std::nullopt},
      {"no voice references: nothing on the system source",
       [](auto& s) {
         s.voice_refs = std::uint64_t{0};
         s.user = speaker::store::Speaker{"me", "Me", std::nullopt, 3};
       },
       "system", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "", "", std::nullopt},
      {"a failed count skips the cold start",
       [](auto& s) {
         // The user is known here, but a failed count must not be taken for zero.
         s.voice_refs = fail("db gone");
         s.user = speaker::store::Speaker{"me", "Me", std::nullopt, 3};
       },
       "microphone", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "", "", std::nullopt},
      {"anchor pick A at 0.32 refused by bank B at 0.30 (margin 0.2)",
       [](auto& s) {
         // Bob is within 0.35, his margin 0.2 clears 0.12, and 0.30 beats 0.32, so Ann is refused.
         // Bob then passes the suggest gate with confidence 1 − 0.30 / 0.4 = 0.25.
         s.scored = decided("ann", 0.32f);
         s.candidate_nearest = bank("bob", "Bob", 0.30f, 0.2f);
       },
       "system", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "candidate-pool", "bob",
       0.25f},
      {"anchor pick A at 0.28 stands against bank B at 0.30",
       [](auto& s) {
         // Bob is just as strong as in the case before, but Ann's 0.28 is nearer than his 0.30.
         s.scored = decided("ann", 0.28f);
         s.candidate_nearest = bank("bob", "Bob", 0.30f, 0.2f);
       },
       "system", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "active", "ann", 0.3f},
      {"anchor pick A without a distance stands",
       [](auto& s) {
         // With no distance to compare, the strong bank voice can't overrule the pick.
         s.scored = decided("ann", std::nullopt);
         s.candidate_nearest = bank("bob", "Bob", 0.30f, 0.2f);
       },
       "system", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "active", "ann", std::nullopt},
      {"a bank margin under 0.12 refuses nothing",
       [](auto& s) {
         // Bob is nearer, yet margin 0.11 misses 0.12, so the distances are never compared. Ann
         // keeps confidence 1 − 0.8 = 0.2.
         s.scored = decided("ann", 0.32f);
         s.candidate_nearest = bank("bob", "Bob", 0.30f, 0.11f);
       },
       "system", std::nullopt, KnownSpeakerSuggestions::SuggestOnly, "active", "ann", 0.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *speakers_ = testing::AttributionSpeakers{};
    // Set after the reset, which would otherwise wipe the labels.
    speakers_->labels = {{"ann", "Ann"}, {"bob", "Bob"}, {"me", "Me"}};
    c.given(*speakers_);
    use_setting(c.setting);
    std::optional<std::string_view> active;
    // A view into the case's own string, which lives as long as the table.
    if (c.active) active = *c.active;
    auto answer = tentative_speaker(app_, kVoice, c.source, active);
    if (c.via.empty()) {
      // NoAnswer would fail here: the session and meeting exist, so the rules must have run and
      // found nobody.
      EXPECT_TRUE(std::holds_alternative<NoCandidate>(answer));
      continue;
    }
    // Stops the test on a wrong alternative, before std::get would throw.
    ASSERT_TRUE(std::holds_alternative<TentativeCandidate>(answer));
    const auto& pick = std::get<TentativeCandidate>(answer);
    EXPECT_EQ(pick.tier, c.via);
    EXPECT_EQ(pick.speaker.speaker_id, c.speaker);
    EXPECT_EQ(pick.speaker.kind, vorma::engine::SpeakerMatchKind::Tentative);
    // No case sets a colour, so the value has to come through the service's colour lookup.
    EXPECT_EQ(pick.speaker.speaker_color, 7);
    // Presence is compared on its own, because the value check below is skipped when either side
    // is empty.
    EXPECT_EQ(pick.speaker.confidence.has_value(), c.confidence.has_value());
    if (c.confidence && pick.speaker.confidence) {
      EXPECT_NEAR(*pick.speaker.confidence, *c.confidence, 1e-5);
    }
    EXPECT_FALSE(pick.speaker.runner_up);
  }
}

TEST_F(TentativeSpeaker, LockedSingleCarriesTheLabelAndNoDistance) {
  speakers_->locked["mic"] = true;
  speakers_->rosters["mic"] = std::vector<std::string>{"ann"};
  speakers_->labels = {{"ann", "Ann"}};
  auto answer = tentative_speaker(app_, kVoice, "microphone", std::nullopt);
  const auto& pick = std::get<TentativeCandidate>(answer);
  EXPECT_EQ(pick.speaker.speaker_label, "Ann");
  EXPECT_FALSE(pick.distance);
}

TEST_F(TentativeSpeaker, NoMeetingMeansNoSession) {
  // The temporary returned by lock_session() ends with this statement, before tentative_speaker
  // looks at the session.
  state_->session->lock_session()->meeting_id.reset();
  // A voice that would pass the gate, so the NoAnswer below can only come from the missing
  // meeting.
  speakers_->candidate_nearest = bank("bob", "Bob", 0.1f);
  EXPECT_TRUE(std::holds_alternative<NoAnswer>(tentative_speaker(app_, kVoice, "system", {})));
  EXPECT_FALSE(locked_speaker_for_lane(app_, "system"));
}

TEST_F(TentativeSpeaker, AMarginDecidedScoreSkipsTheAnchors) {
  speakers_->scored = decided("ann", 0.3f, "margin");
  // The anchors would name Bob, and at a smaller distance, so getting Ann shows that the margin
  // decision was kept.
  speakers_->anchored = decided("bob", 0.1f, "anchor");
  auto answer = tentative_speaker(app_, kVoice, "system", std::nullopt);
  EXPECT_EQ(std::get<TentativeCandidate>(answer).speaker.speaker_id, "ann");
  // The result alone could hide a call whose answer was dropped, so the fake's call list is
  // checked too.
  for (const auto& call : speakers_->calls)
    EXPECT_NE(call, "match_with_anchors");
}

TEST_F(TentativeSpeaker, LaneLockNamesOnlyASingleSpeaker) {
  speakers_->labels = {{"ann", "Ann"}};
  speakers_->locked["mic"] = true;
  speakers_->rosters["mic"] = std::vector<std::string>{"ann"};
  auto single = locked_speaker_for_lane(app_, "microphone");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->speaker_id, "ann");
  EXPECT_EQ(single->speaker_label, "Ann");
  EXPECT_EQ(single->kind, vorma::engine::SpeakerMatchKind::Tentative);
  EXPECT_FALSE(single->confidence);

  // A speaker without a label is still named by id; the missing label must not drop the lock.
  speakers_->rosters["mic"] = std::vector<std::string>{"nameless"};
  auto unlabelled = locked_speaker_for_lane(app_, "microphone");
  ASSERT_TRUE(unlabelled);
  EXPECT_EQ(unlabelled->speaker_id, "nameless");
  EXPECT_FALSE(unlabelled->speaker_label);

  // The lane lookup is given no voice to choose between two speakers, so it names neither.
  speakers_->rosters["mic"] = std::vector<std::string>{"ann", "bob"};
  EXPECT_FALSE(locked_speaker_for_lane(app_, "microphone"));
  // A failed roster read counts as an empty roster, though the channel stays locked.
  speakers_->rosters["mic"] = fail("roster gone");
  EXPECT_FALSE(locked_speaker_for_lane(app_, "microphone"));
  EXPECT_FALSE(locked_speaker_for_lane(app_, "system"));
}

TEST_F(TentativeSpeaker, LineTimesSitOnTheMeetingsTimeLine) {
  // The offset is in seconds and the line times are in milliseconds: 120 + 3500 / 1000 = 123.5.
  state_->session->lock_session()->meeting_offset = 120;
  auto host = make_app_engine_host(app_);
  host->note_live_split(0, "u1", 3500);
  note_line_time(app_, "u2", 0);
  // The second note for the same line replaces the first, so 120.25 is expected and not 120.
  note_line_time(app_, "u2", 250);
  auto table = state_->live_picks->lock();
  EXPECT_DOUBLE_EQ(table->tentative_times.at("u1"), 123.5);
  EXPECT_DOUBLE_EQ(table->tentative_times.at("u2"), 120.25);
}

// Lane 0 stands for the microphone and lane 1 for the system source. Only the system channel is
// locked, so mixing up the lanes would fail both pairs of checks.
TEST_F(TentativeSpeaker, HostAnswersForTheLanesSource) {
  speakers_->locked["system"] = true;
  speakers_->rosters["system"] = std::vector<std::string>{"bob"};
  auto host = make_app_engine_host(app_);
  EXPECT_FALSE(host->locked_speaker(0));
  ASSERT_TRUE(host->locked_speaker(1));
  EXPECT_TRUE(std::holds_alternative<NoCandidate>(host->tentative_speaker(kVoice, 0, {})));
  EXPECT_EQ(std::get<TentativeCandidate>(host->tentative_speaker(kVoice, 1, {})).tier, "locked");
}

struct ConfidenceCase {
  const char* name;
  MatchDecision decision;
  std::optional<float> expected;
};

TEST(DecisionConfidence, FollowsTheRuleThatDecided) {
  // Sets distance and margin whatever the rule, so a case can carry a value that its scale must
  // ignore.
  auto with = [](std::optional<float> d, std::optional<float> m, std::string rule,
                 bool short_rule) {
    MatchDecision decision;
    decision.speaker_id = "a";
    decision.distance = d;
    decision.margin = m;
    decision.match_rule = speaker::parse_match_rule(rule);
    decision.short_probe = short_rule;
    return decision;
  };
  // The short case at 0.7 also names the margin rule, to show that the short scale wins: 0.25 −
  // 0.2 = 0.05. Margin 0.9 and anchor distance 0.5 lie past the ends of their scales and check the
  // clamps.
  const std::vector<ConfidenceCase> cases = {
      {"short rule at 0.4", with(0.4f, 0.3f, "flat", true), 0.25f},
      {"short rule at 0.45", with(0.45f, std::nullopt, "flat", true), 0.15f},
      {"short rule at 0.5", with(0.5f, std::nullopt, "flat", true), 0.05f},
      {"short rule at 0.7", with(0.7f, std::nullopt, "margin", true), 0.05f},
      {"short rule without distance", with(std::nullopt, 0.5f, "flat", true), std::nullopt},
      {"margin 0.25", with(0.1f, 0.25f, "margin", false), 0.05f},
      {"margin 0.5", with(0.1f, 0.5f, "margin", false), 0.15f},
      {"margin 0.9", with(0.1f, 0.9f, "margin", false), 0.25f},
      {"margin rule without margin", with(0.1f, std::nullopt, "margin", false), std::nullopt},
      {"flat 0.2", with(0.2f, std::nullopt, "flat", false), 0.5f},
      {"anchor 0.5", with(0.5f, std::nullopt, "anchor", false), 0.0f},
      {"flat without distance", with(std::nullopt, std::nullopt, "flat", false), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decision_confidence(c.decision);
    // Equal presence is asserted first, so the expected value can be read whenever there is a
    // result.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-5);
    }
  }
}

} // namespace
} // namespace vorma::app::engine
