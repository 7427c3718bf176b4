/*
 * Checks the delivery of dictated text against a fake desktop, a fake clipboard and a clock that
 * the tests control. The first group covers bringing the sticky application forward, including the
 * ways in which that fails. The second delivers texts and looks at what was written, whether keys
 * were sent, what became sticky and what the session keeps for the restore. Tests that loop over
 * cases build a fixture for each one, because a delivery changes the windows, the clipboard and
 * the manager.
 */
#include "app/dictation/clipboard_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dictation/testing/delivery_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

using namespace testing;
using vorma::testing::LogCapture;

class StickyTest : public ::testing::Test, protected DeliveryFixture {
protected:
  void remember(const DictationTarget& target) {
    // Takes the same mutex as the delivery code, which guards the sticky target.
    std::lock_guard lock(manager->sticky_mutex);
    manager->sticky_target = target;
  }
  LogCapture logs;
};

TEST_F(StickyTest, NothingRememberedNothingActivated) {
  EXPECT_FALSE(bring_sticky_forward(clip));
  EXPECT_TRUE(fake_desktop->activated.empty());
}

// The list of activations stays empty: a window that already has the focus is not activated again.
TEST_F(StickyTest, AStickyAppAlreadyInFrontIsUsedAsItIs) {
  remember(editor());
  EXPECT_EQ(bring_sticky_forward(clip), editor());
  EXPECT_TRUE(fake_desktop->activated.empty());
}

TEST_F(StickyTest, TheStickyAppIsBroughtForwardFromBehindThisProgram) {
  remember(terminal());
  focus(kOwnWindow);
  // The second window is the terminal's. It starts minimised, so the test also shows that bringing
  // it forward restores it.
  fake_desktop->windows[1].iconic = true;
  EXPECT_EQ(bring_sticky_forward(clip), terminal());
  EXPECT_EQ(fake_desktop->activated, std::vector<input::WindowId>{kTerminalWindow});
  EXPECT_FALSE(fake_desktop->windows[1].iconic);
}

// Three ways to fail before any polling: no window is left, the window cannot be switched to, or
// activation is refused. All of them give the same message and leave the choice to the caller.
TEST_F(StickyTest, AGoneOrRefusingAppLeavesTheFrontmostApp) {
  struct Case {
    const char* name;
    std::function<void(DeliveryFixture&)> arrange;
  };
  const Case cases[] = {
      {"closed since",
       [](DeliveryFixture& f) {
         f.fake_desktop->windows.erase(f.fake_desktop->windows.begin() + 1);
       }},
      {"not switchable", [](DeliveryFixture& f) { f.fake_desktop->windows[1].switchable = false; }},
      {"refuses",
       [](DeliveryFixture& f) { f.fake_desktop->refuse_activation = {kTerminalWindow}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture, not the test's own, so that a window erased in one case is back for the next.
    DeliveryFixture f;
    LogCapture local;
    {
      std::lock_guard lock(f.manager->sticky_mutex);
      f.manager->sticky_target = f.terminal();
    }
    c.arrange(f);
    EXPECT_FALSE(bring_sticky_forward(f.clip));
    EXPECT_TRUE(local.contains("[dictation] sticky target terminal is gone or refused "
                               "activation; using the frontmost app"));
    // No sleep at all: the function returns before it reaches the polling loop.
    EXPECT_TRUE(f.sleeps.empty());
  }
}

TEST_F(StickyTest, AnAppThatDoesNotComeForwardIsGivenUpAfter300ms) {
  remember(terminal());
  // Activation is accepted but the focus does not move, which leads past the refusal check and
  // into the polling loop.
  desktop->ignore_activation = true;
  const auto started = now;
  EXPECT_FALSE(bring_sticky_forward(clip));
  EXPECT_EQ(fake_desktop->activated, std::vector<input::WindowId>{kTerminalWindow});
  // The clock moves by the sleeps alone, so 30 sleeps of 10 ms reach the 300 ms deadline exactly.
  EXPECT_EQ(now - started, 300ms);
  for (auto wait : sleeps)
    EXPECT_EQ(wait, 10ms);
  EXPECT_TRUE(logs.contains(
      "[dictation] sticky target terminal did not come forward; using the frontmost app"));
}

TEST_F(StickyTest, AnAppThatComesForwardLateIsStillTaken) {
  remember(terminal());
  desktop->ignore_activation = true;
  on_sleep = [this](std::chrono::milliseconds) {
    // The focus arrives during the fifth sleep, 50 ms in, and the next look finds it. The sleep
    // count of 5 proves that the loop stops there and does not use up its 300 ms.
    if (sleeps.size() == 5) focus(kTerminalWindow);
  };
  EXPECT_EQ(bring_sticky_forward(clip), terminal());
  EXPECT_EQ(sleeps.size(), 5u);
}

class DeliverTest : public ::testing::Test, protected DeliveryFixture {
protected:
  // The target is the editor in every call, even when nothing is to be pasted, so the sticky
  // target can be checked against it.
  DeliveryOutcome deliver(std::string text, bool paste, bool snapshot) {
    return deliver_dictation(
        clip, {.text = std::move(text), .target = editor(), .paste = paste, .snapshot = snapshot},
        [this](std::string_view phase) { phases.emplace_back(phase); });
  }
  std::optional<DictationTarget> sticky() {
    std::lock_guard lock(manager->sticky_mutex);
    return manager->sticky_target;
  }
  std::vector<std::string> phases;
  LogCapture logs;
};

// With the restore off, the text is written at once and no snapshot is taken. It is kept out of
// the history because it is there just for the paste.
TEST_F(DeliverTest, APastedTextIsKeptOutOfHistoryAndTheTargetBecomesSticky) {
  const auto out = deliver("hello there", true, false);
  EXPECT_TRUE(out.written);
  EXPECT_TRUE(out.keystroke_sent);
  EXPECT_EQ(fake_desktop->pastes, 1);
  ASSERT_TRUE(last_write());
  EXPECT_EQ(last_write()->text, "hello there");
  EXPECT_TRUE(last_write()->exclude_from_history);
  EXPECT_EQ(sticky(), editor());
  EXPECT_TRUE(manager->is_recent_clipboard_text("hello there"));
  EXPECT_EQ(phases, (std::vector<std::string>{"clipboard", "paste"}));
  EXPECT_FALSE(clip.snapshot);
}

// Nothing is pasted, so the text is meant for the user: history may keep it, and no application
// becomes sticky.
TEST_F(DeliverTest, ATextLeftOnTheClipboardIsAnOrdinaryEntry) {
  const auto out = deliver("for later", false, false);
  EXPECT_TRUE(out.written);
  EXPECT_FALSE(out.keystroke_sent);
  EXPECT_EQ(fake_desktop->pastes, 0);
  ASSERT_EQ(fake_clipboard->writes.size(), 1u);
  EXPECT_FALSE(last_write()->exclude_from_history);
  EXPECT_FALSE(sticky());
}

TEST_F(DeliverTest, WithRestoreOnTheTextIsPromisedToTheTargetProcess) {
  fake_clipboard->set_foreign({{"UTF8_STRING", "before"}});
  // Plays the target that reads the clipboard while the keys are still being sent, the earliest
  // moment at which a paste can ask for the text.
  fake_desktop->on_paste = [this] { EXPECT_TRUE(fake_clipboard->read_promise(kEditorPid)); };
  const auto out = deliver("promised", true, true);
  EXPECT_TRUE(out.keystroke_sent);
  // A promise is not counted among the writes, so an empty list shows that the eager path was not
  // taken.
  EXPECT_TRUE(fake_clipboard->writes.empty());
  EXPECT_EQ(fake_clipboard->promises, 1);
  ASSERT_TRUE(clip.promise);
  EXPECT_EQ(clip.promise->delivered_at(), now);
  // The read and the keystroke carry the same time, as the clock stands still during the call. The
  // keystroke time is taken before the keys go out, so a read during the call does not come out as
  // earlier than its own paste.
  EXPECT_EQ(clip.keystroke_at, now);
  EXPECT_EQ(clip.sequence_after_write, fake_clipboard->sequence_number());
  ASSERT_TRUE(clip.snapshot);
  EXPECT_EQ(clip.snapshot->items.size(), 1u);
  // Another process is served only once the paste is under way.
  EXPECT_TRUE(fake_clipboard->read_promise(kTerminalPid));
}

TEST_F(DeliverTest, FocusMovedBeforeThePasteLeavesAPlainEntry) {
  // Both ways of writing must end alike: the eager text loses its history exclusion, and the
  // promised one is replaced by a real write.
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore on" : "restore off");
    DeliveryFixture f;
    LogCapture local;
    f.fake_clipboard->set_foreign({{"UTF8_STRING", "before"}});
    f.focus(kTerminalWindow);
    const auto out = deliver_dictation(
        f.clip, {.text = "moved", .target = f.editor(), .paste = true, .snapshot = restore}, {});
    EXPECT_TRUE(out.written);
    EXPECT_FALSE(out.keystroke_sent);
    EXPECT_EQ(f.fake_desktop->pastes, 0);
    EXPECT_TRUE(local.contains("[dictation] auto-paste skipped — focus left editor (now "
                               "terminal); text left on clipboard"));
    ASSERT_TRUE(f.last_write());
    EXPECT_EQ(f.last_write()->text, "moved");
    EXPECT_FALSE(f.last_write()->exclude_from_history);
    EXPECT_FALSE(f.clip.promise);

    // Even with the restore on and the dictation stored, the text has to stay, since the user has
    // not received it any other way.
    restore_user_clipboard(f.clip, true);
    EXPECT_EQ(f.fake_clipboard->current("UTF8_STRING"), "moved");
    EXPECT_FALSE(f.fake_clipboard->current(input::kPasswordHintTarget));
  }
}

// The program's own window is not reported as a target, so the message says "none" where another
// application would be named.
TEST_F(DeliverTest, FocusOnThisProgramIsNoTarget) {
  focus(kOwnWindow);
  EXPECT_FALSE(deliver("mine", true, false).keystroke_sent);
  EXPECT_TRUE(logs.contains("focus left editor (now none)"));
}

TEST_F(DeliverTest, ARefusedKeystrokeRewritesTheTextPlainly) {
  fake_clipboard->set_foreign({{"UTF8_STRING", "before"}});
  // None of the four events goes out, although the focus is right and the promise is already
  // armed.
  fake_desktop->paste_events_sent = 0;
  const auto out = deliver("refused", true, true);
  EXPECT_TRUE(out.written);
  EXPECT_FALSE(out.keystroke_sent);
  EXPECT_TRUE(logs.contains("[dictation] paste keystroke refused: sent 0/4 events"));
  // The one write is the plain one made after the refusal; the promise before it does not count.
  ASSERT_EQ(fake_clipboard->writes.size(), 1u);
  EXPECT_EQ(last_write()->text, "refused");
  EXPECT_FALSE(last_write()->exclude_from_history);
  EXPECT_FALSE(clip.promise);
  // The time and the sticky target are set after the event count is checked, so a refused paste
  // leaves both empty.
  EXPECT_FALSE(clip.keystroke_at);
  EXPECT_FALSE(sticky());
}

// The paste still goes ahead with the eager text. The snapshot taken before the failed promise is
// thrown away, so the restore that follows leaves "eager" in place of "before".
TEST_F(DeliverTest, AFailedPromiseFallsBackToAnEagerWriteWithNothingToRestore) {
  fake_clipboard->set_foreign({{"UTF8_STRING", "before"}});
  clipboard->promise_error = "could not start the clipboard owner thread: no threads";
  const auto out = deliver("eager", true, true);
  EXPECT_TRUE(out.keystroke_sent);
  EXPECT_TRUE(logs.contains("[dictation] promised clipboard write failed (could not start the "
                            "clipboard owner thread: no threads); writing eagerly"));
  ASSERT_EQ(fake_clipboard->writes.size(), 1u);
  EXPECT_TRUE(last_write()->exclude_from_history);
  EXPECT_FALSE(clip.snapshot);
  restore_user_clipboard(clip, true);
  EXPECT_EQ(fake_clipboard->current("UTF8_STRING"), "eager");
}

// A text that never reached the clipboard is not remembered as one of this program's own, and no
// keys go out, since they would paste something else.
TEST_F(DeliverTest, AFailedWriteSendsNoKeystroke) {
  fake_clipboard->busy = true;
  const auto out = deliver("lost", true, false);
  EXPECT_FALSE(out.written);
  EXPECT_FALSE(out.keystroke_sent);
  EXPECT_EQ(fake_desktop->pastes, 0);
  EXPECT_TRUE(logs.contains("Dictation clipboard write failed: clipboard busy: fake"));
  EXPECT_FALSE(manager->is_recent_clipboard_text("lost"));
  EXPECT_EQ(phases, (std::vector<std::string>{"clipboard", "paste"}));
}

// Nine texts against a limit of eight: the ninth pushes out "text 1", while 2 to 9 are still
// known.
TEST_F(DeliverTest, OnlyTheLastEightWrittenTextsAreRemembered) {
  for (int i = 1; i <= 9; ++i)
    deliver("text " + std::to_string(i), false, false);
  EXPECT_FALSE(manager->is_recent_clipboard_text("text 1"));
  for (int i = 2; i <= 9; ++i)
    EXPECT_TRUE(manager->is_recent_clipboard_text("text " + std::to_string(i)));
  std::lock_guard lock(manager->recent_texts_mutex);
  EXPECT_EQ(manager->recent_texts.size(), kRecentDictationTexts);
}

TEST_F(DeliverTest, ASessionThatEndsClosesItsPromise) {
  fake_clipboard->set_foreign({{"UTF8_STRING", "before"}});
  // A session of its own, so that the test can destroy it while its promise is open. It borrows
  // the fixture's clock and process lookup, because a new session starts with the real ones.
  auto session = std::make_unique<ClipboardSession>(desktop, clipboard, manager);
  session->now = clip.now;
  session->target_of = clip.target_of;
  deliver_dictation(*session, {.text = "x", .target = editor(), .paste = true, .snapshot = true},
                    {});
  ASSERT_TRUE(session->promise);
  session.reset();
  // Even the target process is refused once the session is gone, so no promise outlives the
  // dictation that made it.
  EXPECT_FALSE(fake_clipboard->read_promise(kEditorPid));
}

} // namespace
} // namespace vorma::app::dictation
