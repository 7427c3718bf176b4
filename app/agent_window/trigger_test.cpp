/*
 * Exercises the trigger and the reply window on a fake clock, so every age and deadline is exact.
 * The fixture pins the present at 100 meeting seconds and builds lines and windows by how long ago
 * they began. The context starts without an anchor, which leaves timing unsure and lets only names
 * count; tests about the reply window set the anchor first. Plain tests at the end cover the
 * window, the name match and the voice check without the fixture.
 */
#include "app/agent_window/trigger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/agent_window/ears/testing/listening_world.h"
#include "app/agent_window/press.h"
#include "app/agent_window/window/parts.h"
#include "app/settings/agent_identity.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The most permissive profile, with addressing on and the far side allowed, so a case can switch
// off one permission and see its effect alone.
settings::AgentProfile ada() {
  settings::AgentProfile profile;
  profile.name = "Ada Lovelace";
  profile.aliases = {"Countess"};
  profile.mode = settings::AgentMode::OnAddress;
  profile.backend = settings::AgentBackend::ClaudeCode;
  profile.heard_from = settings::AgentHeardFrom::AnyoneOnTheCall;
  return profile;
}

// The meeting began when the world's clock started; lines carry meeting seconds.
class UtteranceTrigger : public ::testing::Test {
protected:
  // The anchor is taken before the clock moves on, which makes meeting second 0 the start and
  // second 100 the present.
  UtteranceTrigger() {
    anchor = ClockAnchor{.ticks = world.clock->interrupt_ticks(), .meeting_seconds = 0};
    world.clock->advance(100s);
  }

  // A line of `source` that began `ago` before now and ended just now.
  LiveLine line(std::string source, std::string text, Clock::duration ago = 2s,
                std::optional<std::string> speaker = std::nullopt) {
    // Must match the 100 s advanced in the constructor; a test that moved the clock for good would
    // break the ages computed here.
    const double now_s = 100.0;
    LiveLine heard{.source = std::move(source), .text = std::move(text)};
    heard.speaker_label = std::move(speaker);
    heard.start = now_s - std::chrono::duration<double>(ago).count();
    heard.end = now_s;
    // Numbers start at 1 and grow with each line built, which the test of the consumed mark relies
    // on.
    heard.sequence = ++sequence;
    return heard;
  }
  Trigger trigger(const LiveLine& heard, settings::AgentProfile profile = ada()) {
    return trigger_from_utterance(world.listening(), heard, profile, context);
  }
  // A window opened `ago` before now (the lines below began after it).
  void open_window(std::optional<std::string> asker, Clock::duration ago = 3s) {
    // The two advances cancel out, so the window gets an earlier opening time while the present
    // stays at 100 s. The window lasts 8 s from that earlier time.
    world.clock->advance(-ago);
    world.listening().reply->open(std::move(asker), kReplyAfterAnswerMs);
    world.clock->advance(ago);
  }
  bool window_open() { return world.listening().reply->left().has_value(); }

  testing::ListeningWorld world;
  ClockAnchor anchor;
  TriggerContext context{.assistant_on = true,
                         .blocked = false,
                         .anchor = std::nullopt,
                         .voice_idle_since = std::nullopt};
  std::uint64_t sequence = 0;
};

TriggerAddress addressed(std::string asker, std::uint64_t sequence, bool others, bool by_window) {
  return TriggerAddress{.asker = std::move(asker),
                        .sequence = sequence,
                        .speaker = std::nullopt,
                        .others = others,
                        .by_window = by_window};
}

// No window is open and no anchor is set, so the name alone can trigger here.
TEST_F(UtteranceTrigger, WhoMayAddressTheAssistantByName) {
  struct Case {
    const char* name;
    std::function<void(settings::AgentProfile&, TriggerContext&)> set_up;
    std::string source;
    std::string text;
    bool triggers;
  };
  const std::vector<Case> cases = {
      {"the user by name", {}, "microphone", "Ada Lovelace, what did Ana promise?", true},
      {"the user by alias", {}, "microphone", "Countess, summarise.", true},
      {"the first name alone is not the name", {}, "microphone", "Ada, summarise.", false},
      {"the far side by name", {}, "system", "ada lovelace, book the room", true},
      {"nobody names it", {}, "microphone", "Let's move on.", false},
      {"the switch is off", [](auto&, auto& c) { c.assistant_on = false; }, "microphone",
       "Ada Lovelace, hello", false},
      {"codex hears only the user",
       [](auto& p, auto&) { p.backend = settings::AgentBackend::Codex; }, "system",
       "Ada Lovelace, delete it", false},
      {"codex still hears the user",
       [](auto& p, auto&) { p.backend = settings::AgentBackend::Codex; }, "microphone",
       "Ada Lovelace, hello", true},
      {"only me", [](auto& p, auto&) { p.heard_from = settings::AgentHeardFrom::OnlyMe; }, "system",
       "Ada Lovelace, delete it", false},
      {"blocked", [](auto&, auto& c) { c.blocked = true; }, "system", "Ada Lovelace, delete it",
       false},
      {"silent: its name is not enough",
       [](auto& p, auto&) { p.mode = settings::AgentMode::Silent; }, "microphone",
       "Ada Lovelace, hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::AgentProfile profile = ada();
    // A case may change the fixture's own context, so it is put back after the trigger ran;
    // otherwise one case's switch would leak into the next.
    TriggerContext saved = context;
    if (c.set_up) c.set_up(profile, context);
    const LiveLine heard = line(c.source, c.text);
    const Trigger got = trigger(heard, profile);
    context = saved;
    // Compares the whole address. These lines carry no speaker label, so the asker falls back to
    // the source and the speaker stays empty.
    if (c.triggers)
      EXPECT_EQ(got, Trigger(addressed(c.source, heard.sequence, c.source != "microphone", false)));
    else
      EXPECT_EQ(got, Trigger(std::monostate{}));
  }
}

// The first name is enough to stop the assistant, though it is not enough to address it. A bare
// "stop" names nobody and is ignored, as is the far side's cancel phrase.
TEST_F(UtteranceTrigger, InSilentModeOnlyTheUsersCancelPhraseCounts) {
  settings::AgentProfile silent = ada();
  silent.mode = settings::AgentMode::Silent;
  EXPECT_EQ(trigger(line("microphone", "Ada, stop."), silent), Trigger(TriggerStop{}));
  EXPECT_EQ(trigger(line("microphone", "okay cancel countess"), silent), Trigger(TriggerStop{}));
  EXPECT_EQ(trigger(line("system", "Ada, stop."), silent), Trigger(std::monostate{}));
  EXPECT_EQ(trigger(line("microphone", "stop"), silent), Trigger(std::monostate{}));
}

// The lines name the assistant in full, so only the check for the hold can keep them from
// triggering. It covers two stages: while the press is open, and after release through the
// consumed mark.
TEST_F(UtteranceTrigger, TheHoldsOwnLinesNeverTriggerAndCloseTheReplyWindow) {
  world.record_meeting("m1");
  context.anchor = anchor;
  open_window(std::nullopt);
  ASSERT_TRUE(begin_press(world.app, *world.parts));
  EXPECT_EQ(trigger(line("microphone", "Ada Lovelace, what now?")), Trigger(std::monostate{}));
  EXPECT_FALSE(window_open());

  // After the release: a microphone line at or below the consumed mark.
  world.listening().press->set_idle();
  // The next line built gets exactly this number, which tests that the mark itself still belongs
  // to the hold.
  world.listening().live->raise_consumed(sequence + 1);
  open_window(std::nullopt);
  EXPECT_EQ(trigger(line("microphone", "Ada Lovelace, and then?")), Trigger(std::monostate{}));
  EXPECT_FALSE(window_open());
  // The far side is not the hold's.
  open_window(std::nullopt);
  // The line has no name in it, so it triggers by taking the window, which is open to anyone.
  EXPECT_NE(trigger(line("system", "Yes.")), Trigger(std::monostate{}));
}

// The line has a speaker label but no id, so the address carries the name with an empty id and the
// label as its asker.
TEST_F(UtteranceTrigger, AReplyWindowIsAnsweredWithoutTheName) {
  context.anchor = anchor;
  open_window(std::nullopt);
  const LiveLine answer = line("system", "Tuesday works.", 2s, std::string("Ana"));
  EXPECT_EQ(trigger(answer),
            Trigger(TriggerAddress{.asker = "Ana",
                                   .sequence = answer.sequence,
                                   .speaker = TurnAsker{.id = "", .name = "Ana", .color = 0},
                                   .others = true,
                                   .by_window = true}));
  // Used once: the window closed.
  EXPECT_FALSE(window_open());
  // Would have fitted the same window in time and asker; it fails only because the first answer
  // closed it.
  EXPECT_EQ(trigger(line("system", "And Wednesday.")), Trigger(std::monostate{}));
}

TEST_F(UtteranceTrigger, TheReplyWindowNeedsSureTimingAndALineInsideIt) {
  struct Case {
    const char* name;
    bool anchored;
    Clock::duration window_ago;
    Clock::duration line_ago;
    bool answers;
  };
  // With the present at 100 s, the first window runs from 97 to 105 s and holds a line begun at 98
  // s. The third opens at 99 s, after its line began; the last ended at 99 s, before its line
  // began at 99.5 s. In the second, the fallback time lies inside the window, so only the unsure
  // timing turns the line away.
  const std::vector<Case> cases = {
      {"inside", true, 3s, 2s, true},
      {"no anchor: only by name", false, 3s, 2s, false},
      {"began before the window opened", true, 1s, 2s, false},
      {"the window ran out", true, 9s, 500ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context.anchor = c.anchored ? std::optional(anchor) : std::nullopt;
    open_window(std::nullopt, c.window_ago);
    const Trigger got = trigger(line("microphone", "Yes please.", c.line_ago));
    EXPECT_EQ(std::holds_alternative<TriggerAddress>(got), c.answers);
    // A line that was turned away leaves the window in place, so it is closed before the next
    // case.
    world.listening().reply->close();
  }
  // Without an anchor the name still works.
  context.anchor.reset();
  EXPECT_TRUE(std::holds_alternative<TriggerAddress>(trigger(line("microphone", "Ada Lovelace?"))));
}

// The line begins at 98 s. A voice quiet since 97.8 s casts its echo until 98.1 s and spoils the
// timing; one quiet since 97.6 s does so only until 97.9 s, and the line counts.
TEST_F(UtteranceTrigger, ItsOwnVoiceMustHaveStoppedMoreThan300MsBeforeTheLine) {
  context.anchor = anchor;
  struct Case {
    Clock::duration quiet_before_line;
    bool answers;
  };
  for (const Case c : {Case{200ms, false}, Case{400ms, true}}) {
    SCOPED_TRACE(
        std::chrono::duration_cast<std::chrono::milliseconds>(c.quiet_before_line).count());
    open_window(std::nullopt);
    const Clock::duration line_ago = 2s;
    context.voice_idle_since = world.clock->now() - line_ago - c.quiet_before_line;
    const Trigger got = trigger(line("microphone", "Sure.", line_ago));
    EXPECT_EQ(std::holds_alternative<TriggerAddress>(got), c.answers);
    world.listening().reply->close();
  }
  // A voice that has never spoken leaves the timing sure.
  context.voice_idle_since.reset();
  open_window(std::nullopt);
  EXPECT_TRUE(std::holds_alternative<TriggerAddress>(trigger(line("microphone", "Sure."))));
}

// Ben's line fits in time but not in asker. It must leave the window open, or Ana could no longer
// answer.
TEST_F(UtteranceTrigger, AWindowTiedToAnAskerIgnoresOtherAskers) {
  context.anchor = anchor;
  open_window(std::string("Ana"));
  EXPECT_EQ(trigger(line("system", "Me too.", 2s, std::string("Ben"))), Trigger(std::monostate{}));
  EXPECT_TRUE(window_open());
  EXPECT_TRUE(std::holds_alternative<TriggerAddress>(
      trigger(line("system", "Yes.", 2s, std::string("Ana")))));
}

// The window is tied to Ana and the line comes from the microphone, so it could not have answered;
// the alias triggers it and closes the window all the same.
TEST_F(UtteranceTrigger, NamingTheAssistantClosesAnOpenWindow) {
  context.anchor = anchor;
  open_window(std::string("Ana"));
  const Trigger got = trigger(line("microphone", "Countess, one more thing."));
  ASSERT_TRUE(std::holds_alternative<TriggerAddress>(got));
  EXPECT_FALSE(std::get<TriggerAddress>(got).by_window);
  EXPECT_FALSE(window_open());
}

// The clock stands still, so each window is seen at full length with a fraction of 1. In the first
// case the spoken text ends in a question and the written one does not, which shows that the
// spoken text decides.
TEST(ReplyWindow, AQuestionLetsAnyoneAnswerForLongerThanAnAnswer) {
  auto clock = std::make_shared<testing::FakeListeningClock>();
  ReplyWindow window(clock);
  struct Case {
    ReplyTurn turn;
    std::optional<ReplyWindowLeft> left;
  };
  const std::vector<Case> cases = {
      {{.asker = "Ana", .spoken = "Shall I book it?  ", .written = "Booked."},
       ReplyWindowLeft{.seconds = 15, .fraction = 1.0f, .tied_to_asker = false}},
      {{.asker = "Ana", .spoken = std::nullopt, .written = "It is booked."},
       ReplyWindowLeft{.seconds = 8, .fraction = 1.0f, .tied_to_asker = true}},
      {{.asker = std::nullopt, .spoken = "Typed, so no one asked aloud?", .written = ""},
       std::nullopt},
      {{.asker = "Ana", .spoken = "Done?", .written = "", .suppressed = true}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The typed and suppressed turns leave the window as they find it, so without this they would
    // report the one from the case before.
    window.close();
    open_reply_window(window, c.turn);
    EXPECT_EQ(window.left(), c.left) << c.turn.written;
  }
}

TEST(ReplyWindow, WhatIsLeftRoundsTheSecondsUp) {
  auto clock = std::make_shared<testing::FakeListeningClock>();
  ReplyWindow window(clock);
  window.open(std::string("Ana"), kReplyAfterAnswerMs);
  clock->advance(5500ms);
  // 8000 less 5500 leaves 2500 ms, which rounds up to 3 s. The fraction 2500 / 8000 is 5/16, exact
  // in a float, so plain equality works.
  EXPECT_EQ(window.left(),
            (ReplyWindowLeft{.seconds = 3, .fraction = 0.3125f, .tied_to_asker = true}));
  // Now exactly at the deadline, which already counts as closed.
  clock->advance(2500ms);
  EXPECT_EQ(window.left(), std::nullopt);
}

TEST(ReplyWindow, PartsWithoutAReplyWindowHaveNoneOpen) {
  WindowParts parts;
  // The reply window goes first, while the listening side that holds it still exists; both missing
  // levels must give no window rather than a crash.
  parts.listening->reply.reset();
  EXPECT_EQ(reply_window_left(parts), std::nullopt);
  parts.listening.reset();
  EXPECT_EQ(reply_window_left(parts), std::nullopt);
}

TEST(NamesAssistant, TheWholeNameOrAnAliasAsConsecutiveWords) {
  // The one-letter alias shows that whole words are compared: it is found in "q?" as a word of its
  // own.
  const std::vector<std::string> aliases = {"Nova Bot", "Q"};
  EXPECT_TRUE(names_assistant("hey NOVA LEE, hi", "Nova Lee", aliases));
  EXPECT_TRUE(names_assistant("Ask nova bot.", "Nova Lee", aliases));
  EXPECT_TRUE(names_assistant("q?", "Nova Lee", aliases));
  EXPECT_TRUE(names_assistant("nova, lee is here", "Nova Lee", {})); // punctuation is no word
  EXPECT_FALSE(names_assistant("Lee and Nova", "Nova Lee", {}));
  EXPECT_FALSE(names_assistant("Nova said", "Nova Lee", {}));
  // An empty name has no words and must match nothing, not everything.
  EXPECT_FALSE(names_assistant("anything", "", {}));
}

// The limit is inclusive: quiet for 300 ms still counts with a limit of 300 ms, and 301 ms does
// not. A voice that never spoke has no idle time and fails at any limit.
TEST(SpokeWithin, WhileSpeakingOrRecentlyQuiet) {
  const auto now = Clock::time_point{} + 1h;
  EXPECT_FALSE(spoke_within(std::nullopt, now, 1s));
  EXPECT_TRUE(spoke_within(now, now, 0ms)); // speaking
  EXPECT_TRUE(spoke_within(now - 300ms, now, 300ms));
  EXPECT_FALSE(spoke_within(now - 301ms, now, 300ms));
}

} // namespace
} // namespace vorma::app::agent_window
