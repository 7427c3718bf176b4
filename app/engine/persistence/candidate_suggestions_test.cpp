#include "app/engine/persistence/candidate_suggestions.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/suggestion_fakes.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using speaker::RosterEntry;
using speaker::RosterKind;
using speaker::store::Speaker;
using testing::SuggestionRig;

constexpr std::string_view kTenWords = "so the numbers for the third quarter look quite good";

UnaccountedLine system_line(std::string_view id, std::string_view text = kTenWords,
                            double duration = 8.0) {
  return UnaccountedLine{.source = "system",
                         .meeting_id = "meeting-1",
                         .utterance_id = id,
                         .text = text,
                         .has_end_time = true,
                         .duration = duration};
}

RosterEntry participant(RosterKind kind = RosterKind::Asserted) {
  RosterEntry entry;
  entry.speaker_id = "speaker-bob";
  entry.label = "Bob";
  entry.color = 3;
  entry.kind = kind;
  return entry;
}

class UnaccountedSpeaker : public ::testing::Test {
protected:
  UnaccountedSpeaker() {
    rig.go_live("meeting-1");
    rig.speakers->unaccounted = std::vector<Speaker>{{"speaker-bob", "Bob"}};
    rig.state->live_roster->lock()->entries.emplace("speaker-bob", participant());
  }
  std::vector<OrderedJson> suggestions() const { return rig.events("speaker:candidate_suggested"); }
  SuggestionRig rig;
};

TEST_F(UnaccountedSpeaker, TheOneParticipantWithoutAReferenceGathersInferredEvidence) {
  vorma::testing::LogCapture logs;
  infer_unaccounted_speaker(rig.app, system_line("line-1"));
  infer_unaccounted_speaker(rig.app, system_line("line-2"));

  EXPECT_EQ(rig.speakers->unaccounted_asked[0],
            (std::pair<std::string, std::string>{"meeting-1", "system"}));
  EXPECT_TRUE(logs.contains("Inferred-unaccounted-for: attributing segment line-1 to Bob "
                            "(id=speaker-) \u2014 exactly one participant has no voice ref"));
  const auto events = suggestions();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["kind"], "inferred");
  EXPECT_EQ(events[0]["meetingId"], "meeting-1");
  EXPECT_EQ(events[0]["speakerId"], "speaker-bob");
  EXPECT_EQ(events[0]["speakerLabel"], "Bob");
  EXPECT_EQ(events[0]["speakerColor"], 3);
  EXPECT_EQ(events[0]["channel"], "system");
  EXPECT_EQ(events[0]["evidenceCount"], 1);
  EXPECT_EQ(events[0]["lastUtteranceText"], kTenWords);
  EXPECT_FALSE(events[0].contains("bestDistance"));
  EXPECT_EQ(events[1]["evidenceCount"], 2);
  EXPECT_EQ(events[1]["sourceSegmentIds"], (OrderedJson{"line-1", "line-2"}));
}

TEST_F(UnaccountedSpeaker, AMicrophoneLineAsksTheMicChannel) {
  auto line = system_line("line-1");
  line.source = "microphone";
  infer_unaccounted_speaker(rig.app, line);
  ASSERT_EQ(rig.speakers->unaccounted_asked.size(), 1u);
  EXPECT_EQ(rig.speakers->unaccounted_asked[0].second, "mic");
  ASSERT_EQ(suggestions().size(), 1u);
  EXPECT_EQ(suggestions()[0]["channel"], "microphone");
}

TEST_F(UnaccountedSpeaker, ShortOrThinLinesAreNotAsked) {
  struct Case {
    const char* name;
    UnaccountedLine line;
  };
  auto no_end = system_line("line-1");
  no_end.has_end_time = false;
  auto other_source = system_line("line-1");
  other_source.source = "imported";
  const Case cases[] = {
      {"6.9 s", system_line("line-1", kTenWords, 6.9)},
      {"3 words", system_line("line-1", "one  two\tthree ", 30.0)},
      {"no end time", no_end},
      {"another source", other_source},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    infer_unaccounted_speaker(rig.app, c.line);
  }
  EXPECT_TRUE(rig.speakers->unaccounted_asked.empty());
  EXPECT_TRUE(suggestions().empty());

  infer_unaccounted_speaker(rig.app, system_line("line-1", "one two three four", 7.0));
  EXPECT_EQ(suggestions().size(), 1u) << "4 words and 7.0 s are enough";
}

TEST_F(UnaccountedSpeaker, NothingUnlessExactlyOneQualifiedParticipantOnTheRoster) {
  struct Case {
    const char* name;
    std::vector<Speaker> participants;
    std::optional<RosterKind> roster_kind; // none: not on the roster
  };
  const Case cases[] = {
      {"two without references",
       {{"speaker-bob", "Bob"}, {"speaker-cy", "Cy"}},
       RosterKind::Asserted},
      {"none", {}, RosterKind::Asserted},
      {"not on the roster", {{"speaker-bob", "Bob"}}, std::nullopt},
      {"only a maybe entry", {{"speaker-bob", "Bob"}}, RosterKind::Maybe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SuggestionRig rig;
    rig.go_live("meeting-1");
    rig.speakers->unaccounted = c.participants;
    if (c.roster_kind)
      rig.state->live_roster->lock()->entries.emplace("speaker-bob", participant(*c.roster_kind));
    infer_unaccounted_speaker(rig.app, system_line("line-1"));
    EXPECT_TRUE(rig.events("speaker:candidate_suggested").empty());
  }
}

TEST_F(UnaccountedSpeaker, AFailedReadIsLoggedAndSuggestsNothing) {
  vorma::testing::LogCapture logs;
  rig.speakers->unaccounted = fail("Failed to query unaccounted participants: disk I/O error");
  infer_unaccounted_speaker(rig.app, system_line("line-1"));
  EXPECT_TRUE(logs.contains("find_single_unaccounted_participant_for_channel failed for meeting "
                            "meeting-: Failed to query unaccounted participants: disk I/O error"));
  EXPECT_TRUE(suggestions().empty());
}

TEST_F(UnaccountedSpeaker, ALongTextIsCutTo160Characters) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "word";
  text += std::string(40, 'x'); // 200 characters, one word
  infer_unaccounted_speaker(rig.app, system_line("line-1", "a b c " + text));
  ASSERT_EQ(suggestions().size(), 1u);
  const std::string sent = suggestions()[0]["lastUtteranceText"];
  EXPECT_EQ(sent, ("a b c " + text).substr(0, 160) + "\u2026");
}

TEST_F(UnaccountedSpeaker, ADismissedSpeakerWaitsUntilTheDismissalPasses) {
  const auto now = speaker::RosterClock::now();
  rig.state->live_roster->lock()->dismissed["speaker-bob"] = now + std::chrono::seconds(60);
  infer_unaccounted_speaker(rig.app, system_line("line-1"));
  EXPECT_TRUE(suggestions().empty());

  rig.state->live_roster->lock()->dismissed["speaker-bob"] = now - std::chrono::milliseconds(1);
  infer_unaccounted_speaker(rig.app, system_line("line-2"));
  ASSERT_EQ(suggestions().size(), 1u);
  EXPECT_EQ(suggestions()[0]["sourceSegmentIds"], (OrderedJson{"line-2"}));
  EXPECT_FALSE(rig.state->live_roster->lock()->dismissed.contains("speaker-bob"));
}

class DisclosureNudge : public ::testing::Test {
protected:
  bool armed() { return rig.state->session->lock_session()->disclosure_armed; }
  SuggestionRig rig;
};

TEST_F(DisclosureNudge, ShowsTheCardForTheLiveRecording) {
  const auto generation = rig.go_live("meeting-1");
  start_disclosure_nudge(rig.app, generation);
  rig.drain();
  const auto cards = rig.notices->cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].card.kind, notifications::NotificationKind::RecordingDisclosure);
  EXPECT_EQ(cards[0].card.data, notifications::NotificationData{});
  EXPECT_FALSE(cards[0].card.id.empty());
  EXPECT_GT(cards[0].card.timestamp, 0u);
  EXPECT_TRUE(cards[0].meeting_active);
  EXPECT_FALSE(armed()) << "a shown card is not re-armed";
}

TEST_F(DisclosureNudge, ReArmsOnlyTheSameRecordingWhenNoCardWasShown) {
  struct Case {
    const char* name;
    bool suppress;
    bool stopped;
    bool newer_generation;
    std::size_t cards;
    bool rearmed;
  };
  const Case cases[] = {
      {"suppressed", true, false, false, 1, true},
      {"stopped", false, true, false, 0, true},
      {"a later recording", false, false, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SuggestionRig rig;
    rig.notices->suppress = c.suppress;
    const auto generation = rig.go_live("meeting-1");
    if (c.stopped) rig.stop();
    if (c.newer_generation) rig.go_live("meeting-2");
    disclosure_nudge_task(rig.app, generation);
    EXPECT_EQ(rig.notices->cards().size(), c.cards);
    EXPECT_EQ(rig.state->session->lock_session()->disclosure_armed, c.rearmed);
  }
}

TEST(AssistantBindingState, AnswersForTheBoundMeetingOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> bound;
    std::optional<std::string> workspace;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"bound, workspace none", "meeting-1", "none", true},
      {"bound, a workspace", "meeting-1", "ws-7", false},
      {"bound, no workspace", "meeting-1", std::nullopt, false},
      {"another meeting", "meeting-2", "none", std::nullopt},
      {"no meeting", std::nullopt, "none", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session::SessionRegistry sessions;
    {
      auto session = sessions.lock_session();
      session->last_meeting_id = c.bound;
      session->agent_workspace_choice = c.workspace;
      EXPECT_EQ(assistant_binding(*session),
                (AssistantBinding{.meeting_id = c.bound, .workspace_id = c.workspace}));
    }
    EXPECT_EQ(assistant_binding_state(sessions, "meeting-1"), c.expected);
  }
}

} // namespace
} // namespace vorma::app::engine
