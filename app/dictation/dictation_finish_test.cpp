/*
 * Runs finish_dictation against a recording host and checks what was delivered, stored, announced
 * and hidden, and when. A test adjusts the host's configuration, feeds words with say(), calls
 * finish() and reads the host's records. Time is the host's own and moves only when told to, which
 * is why exact milliseconds can be expected. The word count table at the end stands apart from the
 * fixture.
 */
#include "app/dictation/dictation_finish.h"

#include <gtest/gtest.h>

#include "app/dictation/testing/session_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

using namespace std::chrono_literals;
using testing::RecordingHost;
using testing::WordRecognizer;

// Finishing a dictation whose listening ended, with the words already heard.
class FinishTest : public ::testing::Test {
protected:
  // Auto-paste is on so that a Finish with a target pastes unless a test prevents it. The cloud
  // profile joins the default ones, giving the clean-up tests a choice that is not the built-in
  // model.
  FinishTest() {
    host.config.dictation_auto_paste = true;
    settings::LlmProfile cloud;
    cloud.id = "cloud";
    cloud.name = "Cloud model";
    cloud.provider = settings::LlmProviderKind::OpenAi;
    host.config.llm.profiles.push_back(cloud);
  }
  // Each block becomes one numbered word, so say(3) leaves "w1 w2 w3". The numbering belongs to
  // the recognizer and goes on across calls until it is replaced.
  void say(int words) {
    for (int i = 0; i < words; ++i)
      (void)recognizer->push(testing::voice_block());
  }
  void finish(SessionEnd end, Clock::duration active = 2500ms) {
    // The configuration is copied here, so changes to host.config must come before finish(). The
    // epoch of 7 equals the manager's generation, without which the panel calls would count as
    // overtaken.
    FinishInputs in{.end = std::move(end),
                    .recognizer = *recognizer,
                    .results = results.receiver,
                    .active_duration = active,
                    .epoch = 7,
                    .variant_choice = std::nullopt,
                    .destination_choice = std::nullopt,
                    .settings = std::make_shared<const settings::Settings>(host.config)};
    finish_dictation(host, in);
  }
  void enable_cleanup(std::string profile) {
    host.config.dictation_cleanup_enabled = true;
    host.config.dictation_cleanup_profile_id = std::move(profile);
  }

  // Must stay declared above the host, which is built from it; members are initialised in
  // declaration order.
  std::shared_ptr<DictationManager> manager = [] {
    auto m = std::make_shared<DictationManager>();
    m->generation = 7;
    return m;
  }();
  RecordingHost host{manager};
  std::unique_ptr<WordRecognizer> recognizer = std::make_unique<WordRecognizer>();
  // No test sends on this channel, so they rely on the recognizer having nothing pending after its
  // flush.
  channel::Pair<RegionResult> results = channel::make_unbounded<RegionResult>();
  SessionEnd to_editor{SessionEnd::Kind::Finish, testing::app_target("editor")};
};

TEST_F(FinishTest, APastedDictationIsStoredCommittedAndPutAwayAfterTheHold) {
  vorma::testing::LogCapture logs;
  host.config.dictation_restore_clipboard = true;
  say(3);
  finish(to_editor);

  EXPECT_EQ(host.audio, (std::vector<std::string>{"chime stop"}));
  ASSERT_EQ(host.deliveries.size(), 1u);
  EXPECT_TRUE(host.deliveries[0].snapshot);
  ASSERT_EQ(host.rows.size(), 1u);
  const NewDictation& row = host.rows[0];
  EXPECT_EQ(row.text, "w1 w2 w3");
  EXPECT_EQ(row.cleaned_text, std::nullopt) << "nothing changed the text";
  EXPECT_EQ(row.duration_ms, 2500);
  EXPECT_EQ(row.word_count, 3);
  EXPECT_EQ(row.target_app, "editor");
  EXPECT_EQ(row.refined_with, std::nullopt);
  // The full list is compared, which also proves that no finalizing or cleaning event was sent:
  // nothing was pending and clean-up was not enabled.
  EXPECT_EQ(host.shown(), (std::vector<std::string>{"committed:w1 w2 w3|app|editor"}));
  EXPECT_EQ(host.restores, (std::vector<bool>{true}));
  EXPECT_EQ(host.panel, (std::vector<std::string>{"hide 7 at 757"}))
      << "7 ms of delivery, then 750 ms after committed";
  EXPECT_EQ(host.clipboard_ends, 1);
  // Three words of two characters and two spaces make 8.
  EXPECT_TRUE(logs.contains("[dictation] session final (8 chars)"));
}

// The 7 ms are the host's 3 for the clipboard and 4 for the paste. The line is written before the
// hold, so the 750 ms do not appear in it.
TEST_F(FinishTest, TheTimingLineListsEachPhaseSinceThePreviousOne) {
  vorma::testing::LogCapture logs;
  say(1);
  finish(to_editor);
  EXPECT_TRUE(logs.contains("[dictation][timing] commit +7ms (cleanup 0ms, clipboard 3ms, paste "
                            "4ms, persist 0ms, emit 0ms)"));
}

TEST_F(FinishTest, PhaseTimerFormat) {
  RecordingHost clock{manager};
  // The timer reads its start time on construction, so it has to exist before the clock is moved.
  PhaseTimer phases(clock);
  clock.time += 12ms;
  phases.mark("cleanup");
  clock.time += 1ms;
  phases.mark("clipboard");
  EXPECT_EQ(phases.timing_line(), "[dictation][timing] commit +13ms (cleanup 12ms, clipboard 1ms)");
}

TEST_F(FinishTest, AnEmptyTextOnlyPutsThePanelAway) {
  finish(to_editor);
  EXPECT_TRUE(host.deliveries.empty());
  EXPECT_TRUE(host.rows.empty());
  EXPECT_TRUE(host.shown().empty());
  EXPECT_TRUE(host.audio.empty()) << "no stop chime for nothing said";
  // Hidden at 0 because blank text returns before the delivery and before the hold.
  EXPECT_EQ(host.panel, (std::vector<std::string>{"hide 7 at 0"}));
}

// A failed clean-up and an unchanged reply both leave cleaned_text empty; only refined_with tells
// them apart. Rows that expect no clean-up still carry a reply, which would surface in the stored
// row if the model were asked by mistake.
TEST_F(FinishTest, TheCleanUpDecision) {
  struct Case {
    const char* name;
    std::string profile;
    bool capture_live;
    SessionEnd::Kind end;
    std::optional<std::string> reply;
    bool expect_cleanup;
    std::optional<std::string> cleaned_text, refined_with;
  };
  const std::vector<Case> cases = {
      {"a cleaned reply", "cloud", false, SessionEnd::Kind::Finish, "W1, w2.", true, "W1, w2.",
       "Cloud model"},
      {"the same text back", "cloud", false, SessionEnd::Kind::Finish, "w1 w2", true, std::nullopt,
       "Cloud model"},
      {"a failed clean-up", "cloud", false, SessionEnd::Kind::Finish, std::nullopt, true,
       std::nullopt, std::nullopt},
      {"an unknown profile", "gone", false, SessionEnd::Kind::Finish, "x", false, std::nullopt,
       std::nullopt},
      {"the built-in model while recording", "local", true, SessionEnd::Kind::Finish, "x", false,
       std::nullopt, std::nullopt},
      {"the built-in model otherwise", "local", false, SessionEnd::Kind::Finish, "W1 w2", true,
       "W1 w2", "Built-in"},
      {"an ended dictation", "cloud", false, SessionEnd::Kind::Ended, "x", false, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh capture for each row, so the "recording is live" line of one case cannot satisfy the
    // next.
    vorma::testing::LogCapture logs;
    // The host is shared by all rows; clearing these two lists lets each row check its own entry
    // at index 0.
    host.rows.clear();
    host.cleanups.clear();
    host.capture_live = c.capture_live;
    host.cleanup_reply = c.reply;
    enable_cleanup(c.profile);
    // A new recognizer starts again at w1, so the source is "w1 w2" in every row.
    recognizer = std::make_unique<WordRecognizer>();
    say(2);
    finish(SessionEnd{c.end, c.end == SessionEnd::Kind::Finish
                                 ? std::optional(testing::app_target("editor"))
                                 : std::nullopt});
    EXPECT_EQ(host.cleanups.size(), c.expect_cleanup ? 1u : 0u) << c.name;
    if (c.expect_cleanup) {
      EXPECT_EQ(host.cleanups[0].text, "w1 w2") << c.name;
      EXPECT_EQ(host.cleanups[0].reason, CleanupReason::Delivery) << c.name;
      EXPECT_EQ(host.cleanups[0].profile.id, c.profile) << c.name;
    }
    ASSERT_EQ(host.rows.size(), 1u) << c.name;
    EXPECT_EQ(host.rows[0].text, "w1 w2") << c.name;
    EXPECT_EQ(host.rows[0].cleaned_text, c.cleaned_text) << c.name;
    EXPECT_EQ(host.rows[0].refined_with, c.refined_with) << c.name;
    EXPECT_EQ(logs.contains("[dictation] a recording is live, keeping the source text"),
              c.capture_live)
        << c.name;
  }
}

// The store logs its own failure ("Failed to save dictation: ...").
TEST_F(FinishTest, AFailedSaveSkipsThePruneAndTheClipboardKeepsTheText) {
  host.config.dictation_restore_clipboard = true;
  // Makes the store fail after the paste has gone out. The committed event must still name the
  // editor, while the restore is told false because the row was not saved.
  host.store_error = "Failed to insert dictation: disk full";
  say(2);
  finish(to_editor);
  EXPECT_EQ(host.prunes, 0);
  EXPECT_EQ(host.count_shown("committed:w1 w2|app|editor"), 1);
  EXPECT_EQ(host.restores, (std::vector<bool>{false}));
}

TEST_F(FinishTest, AKeystrokeThatDidNotGoOutIsCommittedToTheClipboard) {
  // The paste is still requested, but its keystroke is reported as not sent, so neither the event
  // nor the row may name the editor.
  host.paste_works = false;
  say(2);
  finish(to_editor);
  EXPECT_EQ(host.count_shown("committed:w1 w2|clipboard|null"), 1);
  EXPECT_EQ(host.rows.at(0).target_app, std::nullopt);
}

// Only whitespace separates words: punctuation and hyphens do not split "don't-stop,", and
// accented letters stay inside their word.
TEST(WordCount, CountsRunsOfNonWhitespace) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"   ", 0},
      {"one", 1},
      {" two  words ", 2},
      {"tab\tand\nnew line", 4},
      {"don't-stop, ok?", 2},
      {"héllo wörld", 2},
  };
  for (const auto& [text, words] : cases)
    EXPECT_EQ(word_count(text), words) << text;
}

} // namespace
} // namespace vorma::app::dictation
