#include "app/speaker/live_roster.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/suggestion_fakes.h"
#include "vorma-core/clock.h"

namespace vorma::app::speaker {
namespace {

using engine::testing::SuggestionRig;

RosterEntry entry_of(std::string id, RosterKind kind) {
  RosterEntry entry;
  entry.speaker_id = std::move(id);
  entry.label = "Ann";
  entry.color = 4;
  entry.kind = kind;
  if (kind != RosterKind::Asserted) {
    entry.evidence.emplace();
    entry.evidence->channel = "system";
    entry.evidence->line_ids = {"l0"};
    entry.evidence->count = 1;
  }
  return entry;
}

KnownVoice voice(std::string_view line_id, float distance, std::string_view text = "hello there") {
  return KnownVoice{.meeting_id = "m1",
                    .speaker_id = "s1",
                    .label = "Ann",
                    .color = 7,
                    .distance = distance,
                    .has_runner_up = true,
                    .margin = 0.1f,
                    .channel = "microphone",
                    .line_id = line_id,
                    .text = text};
}

TEST(RosterUpdateMaybe, AnswersByTheSpeakersEntry) {
  struct Case {
    const char* name;
    std::optional<RosterKind> before; // none: no entry
    const char* meeting;
    RosterUpdate expected;
    RosterKind after;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, "m1", RosterUpdate::Fresh, RosterKind::Asserted},
      {"maybe", RosterKind::Maybe, "m1", RosterUpdate::ClearedMaybe, RosterKind::Asserted},
      {"asserted", RosterKind::Asserted, "m1", RosterUpdate::AlreadyAsserted, RosterKind::Asserted},
      {"inferred", RosterKind::Inferred, "m1", RosterUpdate::AlreadyAsserted, RosterKind::Inferred},
      {"other meeting", RosterKind::Maybe, "m2", RosterUpdate::NotActive, RosterKind::Maybe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRoster roster;
    reset_live_roster(roster, "m1");
    if (c.before) roster.lock()->entries.emplace("s1", entry_of("s1", *c.before));
    EXPECT_EQ(roster_update_maybe(roster, c.meeting, "s1", "Bea", 9), c.expected);
    auto data = roster.lock();
    ASSERT_TRUE(data->entries.contains("s1"));
    const RosterEntry& entry = data->entries.at("s1");
    EXPECT_EQ(entry.kind, c.after);
    if (c.expected == RosterUpdate::Fresh || c.expected == RosterUpdate::ClearedMaybe) {
      EXPECT_EQ(entry.label, "Bea");
      EXPECT_EQ(entry.color, 9);
      EXPECT_FALSE(entry.evidence);
    }
  }
  EXPECT_EQ(roster_update_name(RosterUpdate::ClearedMaybe), "cleared-maybe");
  EXPECT_EQ(roster_update_name(RosterUpdate::NotActive), "not-active");
}

TEST(RosterUpdateMaybe, ARosterOfNoMeetingIsNotActive) {
  LiveRoster roster;
  EXPECT_EQ(roster_update_maybe(roster, "m1", "s1", std::nullopt, 0), RosterUpdate::NotActive);
  EXPECT_TRUE(roster.lock()->entries.empty());
}

TEST(RosterEntryJson, CarriesEvidenceOnlyForSuggestions) {
  RosterEntry asserted = entry_of("s1", RosterKind::Asserted);
  asserted.label.reset();
  EXPECT_EQ(roster_entry_json(asserted).dump(),
            R"({"speakerId":"s1","speakerLabel":null,"speakerColor":4,"kind":"asserted"})");

  RosterEntry maybe = entry_of("s2", RosterKind::Maybe);
  maybe.evidence->last_heard_ms = 1700000000123;
  maybe.evidence->line_ids = {"l1", "l2"};
  maybe.evidence->count = 2;
  maybe.evidence->last_text = "hi";
  maybe.best_distance = 0.25f;
  EXPECT_EQ(roster_entry_json(maybe).dump(),
            R"({"speakerId":"s2","speakerLabel":"Ann","speakerColor":4,"kind":"maybe",)"
            R"("channel":"system","lastHeardAtMs":1700000000123,"sourceSegmentIds":["l1","l2"],)"
            R"("evidenceCount":2,"lastUtteranceText":"hi","bestDistance":0.25,"margin":null})");

  const auto inferred = roster_entry_json(entry_of("s3", RosterKind::Inferred));
  EXPECT_EQ(inferred["kind"], "inferred");
  EXPECT_EQ(inferred["lastUtteranceText"], nullptr);
  EXPECT_FALSE(inferred.contains("bestDistance"));
  EXPECT_FALSE(inferred.contains("margin"));
}

TEST(RosterEvidenceText, TrimsAndCutsAt160Characters) {
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  for (int i = 0; i < 200; ++i)
    accents += e_acute;
  std::string accents_160;
  for (int i = 0; i < 160; ++i)
    accents_160 += e_acute;
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"  hello \n", "hello"},
      {" \t\n ", std::nullopt},
      {"", std::nullopt},
      {std::string(160, 'a'), std::string(160, 'a')},
      {std::string(200, 'a'), std::string(160, 'a') + "\u2026"},
      {"  " + std::string(161, 'b') + "  ", std::string(160, 'b') + "\u2026"},
      // Characters, not bytes: 200 two-byte letters keep 160 of them.
      {accents, accents_160 + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(roster_evidence_text(c.text), c.expected);
  }
}

TEST(RosterAllowsSuggestion, HonoursTheMeetingAndUnexpiredDismissals) {
  LiveRosterData roster;
  roster.meeting_id = "m1";
  roster.dismissed["s1"] = 1000;
  EXPECT_FALSE(roster_allows_suggestion(roster, "m2", "s2", 0));
  EXPECT_TRUE(roster_allows_suggestion(roster, "m1", "s2", 0));
  EXPECT_FALSE(roster_allows_suggestion(roster, "m1", "s1", 999));
  EXPECT_TRUE(roster.dismissed.contains("s1"));
  EXPECT_TRUE(roster_allows_suggestion(roster, "m1", "s1", 1000));
  EXPECT_FALSE(roster.dismissed.contains("s1")) << "an expired dismissal is removed";
}

TEST(SuggestKnownSpeaker, CreatesThenRefreshesTheMaybeEntry) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  auto first = suggest_known_speaker(roster, voice("l1", 0.30f, "  first words "));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, RosterSuggestion::Kind::New);
  EXPECT_EQ(first->entry.kind, RosterKind::Maybe);
  ASSERT_TRUE(first->entry.evidence);
  EXPECT_EQ(first->entry.evidence->count, 1u);
  EXPECT_EQ(first->entry.evidence->channel, "microphone");
  EXPECT_EQ(first->entry.evidence->last_text, "first words");
  EXPECT_GT(first->entry.evidence->last_heard_ms, 0);
  EXPECT_EQ(first->entry.best_distance, 0.30f);

  // A farther match and a blank text keep the best distance and the last text.
  auto second = suggest_known_speaker(roster, voice("l2", 0.35f, "   "));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, RosterSuggestion::Kind::Refreshed);
  EXPECT_EQ(second->entry.evidence->count, 2u);
  EXPECT_EQ(second->entry.evidence->line_ids, (std::vector<std::string>{"l1", "l2"}));
  EXPECT_EQ(second->entry.best_distance, 0.30f);
  EXPECT_EQ(second->entry.evidence->last_text, "first words");

  auto third = suggest_known_speaker(roster, voice("l3", 0.2f, "closer"));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->entry.best_distance, 0.2f);
  EXPECT_EQ(third->entry.evidence->last_text, "closer");
  EXPECT_EQ(roster.lock()->entries.at("s1"), third->entry);
}

TEST(SuggestKnownSpeaker, SkipsParticipantsDismissalsAndOtherMeetings) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  roster.lock()->entries.emplace("s1", entry_of("s1", RosterKind::Asserted));
  EXPECT_FALSE(suggest_known_speaker(roster, voice("l1", 0.3f)));
  EXPECT_EQ(roster.lock()->entries.at("s1").kind, RosterKind::Asserted);

  reset_live_roster(roster, "m1");
  roster.lock()->dismissed["s1"] = static_cast<std::int64_t>(now_epoch_ms()) + 60'000;
  EXPECT_FALSE(suggest_known_speaker(roster, voice("l1", 0.3f)));
  roster.lock()->dismissed["s1"] = static_cast<std::int64_t>(now_epoch_ms()) - 1;
  EXPECT_TRUE(suggest_known_speaker(roster, voice("l1", 0.3f)));

  reset_live_roster(roster, "m2");
  EXPECT_FALSE(suggest_known_speaker(roster, voice("l1", 0.3f)));
}

TEST(InferRosterSpeaker, GivesAParticipantInferredEvidence) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  EXPECT_FALSE(infer_roster_speaker(roster, "m1", "s1", "system", "l1", "text"))
      << "not on the roster";
  roster.lock()->entries.emplace("s1", entry_of("s1", RosterKind::Asserted));
  auto first = infer_roster_speaker(roster, "m1", "s1", "system", "l1", "one");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, RosterKind::Inferred);
  EXPECT_EQ(first->evidence->count, 1u);
  auto second = infer_roster_speaker(roster, "m1", "s1", "microphone", "l2", "");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->evidence->count, 2u);
  EXPECT_EQ(second->evidence->channel, "microphone");
  EXPECT_EQ(second->evidence->last_text, "one");
  EXPECT_EQ(second->evidence->line_ids, (std::vector<std::string>{"l1", "l2"}));

  roster.lock()->entries.at("s1").evidence->count = UINT32_MAX;
  EXPECT_EQ(infer_roster_speaker(roster, "m1", "s1", "system", "l3", "x")->evidence->count,
            UINT32_MAX);

  roster.lock()->entries.emplace("s2", entry_of("s2", RosterKind::Maybe));
  EXPECT_FALSE(infer_roster_speaker(roster, "m1", "s2", "system", "l4", "x"));
}

TEST(DismissRosterCandidate, TakesOffTheSuggestionAndTellsTheWindows) {
  struct Case {
    const char* name;
    RosterKind before;
    const char* meeting;
    bool emits;
    std::optional<RosterKind> after; // none: off the roster
  };
  const Case cases[] = {
      {"maybe", RosterKind::Maybe, "m1", true, std::nullopt},
      {"inferred", RosterKind::Inferred, "m1", true, RosterKind::Asserted},
      {"asserted", RosterKind::Asserted, "m1", false, RosterKind::Asserted},
      {"other meeting", RosterKind::Maybe, "m2", false, RosterKind::Maybe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SuggestionRig rig;
    rig.speakers->labels["s1"] = "Ann";
    rig.speakers->colors["s1"] = 11;
    reset_live_roster(*rig.state->live_roster, "m1");
    rig.state->live_roster->lock()->entries.emplace("s1", entry_of("s1", c.before));

    dismiss_roster_candidate(rig.app, c.meeting, "s1");

    auto events = rig.events("speaker:candidate_dismissed");
    if (c.emits) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].dump(),
                R"({"meetingId":"m1","speakerId":"s1","speakerLabel":"Ann","speakerColor":11})");
    } else {
      EXPECT_TRUE(events.empty());
    }
    auto data = rig.state->live_roster->lock();
    auto it = data->entries.find("s1");
    if (!c.after) {
      EXPECT_EQ(it, data->entries.end());
    } else {
      ASSERT_NE(it, data->entries.end());
      EXPECT_EQ(it->second.kind, *c.after);
      if (*c.after == RosterKind::Asserted) {
        EXPECT_FALSE(it->second.evidence);
      }
    }
  }
}

} // namespace
} // namespace vorma::app::speaker
