/*
 * Plays a dictation through `deliver_dictation` and then `restore_user_clipboard` against a fake
 * clipboard and desktop, and checks what ends up written and logged. The tests steer the outcome
 * through hooks: `on_paste` decides whether and when the promise is read, and `on_sleep` acts
 * during the waits. The recorded `sleeps` tell the 5 ms polls from the 500 ms grace. Tests that go
 * through several setups build a fresh `DeliveryFixture` for each, so that no clipboard state
 * carries over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/dictation/clipboard_delivery.h"
#include "app/dictation/testing/delivery_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

using namespace testing;
using vorma::testing::LogCapture;

constexpr std::string_view kBefore = "the user's own words";
constexpr std::string_view kBeforeHtml = "<b>the user's own words</b>";

class RestoreTest : public ::testing::Test, protected DeliveryFixture {
protected:
  // The user's contents must be in place before the dictation, because `deliver_dictation` takes
  // the snapshot that the restore later uses.
  RestoreTest() {
    fake_clipboard->set_foreign(
        {{"UTF8_STRING", std::string(kBefore)}, {"text/html", std::string(kBeforeHtml)}});
  }
  // The editor reads the promised text when the Ctrl+V arrives.
  void paste_reads() {
    fake_desktop->on_paste = [this] { fake_clipboard->read_promise(kEditorPid); };
  }
  // `stored` stands in for whether the dictation was persisted; false makes the restore stop with
  // NotPersisted once the promise was read by the paste.
  void dictate_and_restore(bool stored = true) {
    deliver_dictation(
        clip, {.text = "dictated", .target = editor(), .paste = true, .snapshot = true}, {});
    restore_user_clipboard(clip, stored);
  }
  LogCapture logs;
};

TEST_F(RestoreTest, TheUsersClipboardComesBackMarkedAfterThePasteLanded) {
  paste_reads();
  dictate_and_restore();
  ASSERT_TRUE(last_write());
  EXPECT_EQ(last_write()->text, kBefore);
  EXPECT_EQ(last_write()->html, kBeforeHtml);
  EXPECT_TRUE(last_write()->restored_marker);
  EXPECT_TRUE(last_write()->exclude_from_history);
  EXPECT_TRUE(logs.contains("[dictation] clipboard restored after the paste landed"));
  // The grace is the last sleep before the write-back; nothing waits after it.
  EXPECT_EQ(sleeps.back(), 500ms);
  EXPECT_FALSE(clip.promise);
  EXPECT_FALSE(clip.snapshot);
}

// Each case starts from the same user text, changes the setup in one way and names the reason
// expected in the log. The last case has two reasons at once, unread and not stored, and pins down
// that NotConsumed is reported ahead of NotPersisted.
TEST_F(RestoreTest, WhatSpeaksAgainstPuttingItBackWinsInOrder) {
  struct Case {
    const char* name;
    std::function<void(DeliveryFixture&)> arrange;
    bool stored;
    const char* log;
  };
  const auto reads = [](DeliveryFixture& f) {
    f.fake_desktop->on_paste = [&f] { f.fake_clipboard->read_promise(kEditorPid); };
  };
  const Case cases[] = {
      {"nothing saved", [](DeliveryFixture& f) { f.fake_clipboard->set_foreign({}); }, true,
       "NothingToRestore"},
      {"an earlier dictation",
       [&](DeliveryFixture& f) {
         reads(f);
         // The user's text is registered as a recent dictation, so the snapshot matches it
         // although the paste itself went well.
         f.manager->remember_clipboard_text(std::string(kBefore));
       },
       true, "SnapshotWasOurs"},
      {"never read", [](DeliveryFixture&) {}, true, "NotConsumed"},
      {"read before the keystroke",
       [](DeliveryFixture& f) {
         // The promise is read before the paste, then the clock moves 20 ms, so the delivery time
         // lies strictly before the keystroke. With equal times the `<` in `decide` would let the
         // restore go on.
         f.clipboard->after_promise = [&f] {
           f.fake_clipboard->read_promise(kEditorPid);
           f.now += 20ms;
         };
       },
       true, "RenderPrecededKeystroke"},
      {"not stored", reads, false, "NotPersisted"},
      {"copied after the paste",
       [](DeliveryFixture& f) {
         f.fake_desktop->on_paste = [&f] {
           // The read has to come before the foreign copy. Taking the clipboard first would leave
           // the promise unread and give NotConsumed instead of ClipboardChanged.
           f.fake_clipboard->read_promise(kEditorPid);
           f.fake_clipboard->set_foreign({{"UTF8_STRING", "newer"}});
         };
       },
       true, "ClipboardChanged"},
      {"never read and not stored", [](DeliveryFixture&) {}, false, "NotConsumed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeliveryFixture f;
    LogCapture local;
    f.fake_clipboard->set_foreign({{"UTF8_STRING", std::string(kBefore)}});
    c.arrange(f);
    deliver_dictation(
        f.clip, {.text = "dictated", .target = f.editor(), .paste = true, .snapshot = true}, {});
    // Writes made during delivery are left out of the check. The restore may still add one of its
    // own, the written-out dictation of the unread cases, but it must not bear the restored
    // marker.
    const auto writes_before = f.fake_clipboard->writes.size();
    restore_user_clipboard(f.clip, c.stored);
    EXPECT_TRUE(local.contains(std::string("[dictation] clipboard not restored: ") + c.log));
    for (auto i = writes_before; i < f.fake_clipboard->writes.size(); ++i)
      EXPECT_FALSE(f.fake_clipboard->writes[i].restored_marker);
    // The promise is closed whichever reason stopped the restore.
    EXPECT_FALSE(f.clip.promise);
  }
}

TEST_F(RestoreTest, AnUnreadPromiseIsWrittenOutAfterTheRenderWait) {
  dictate_and_restore();
  // The one write is the dictation itself, kept on the clipboard because nobody read the promise;
  // the user's old text is not put back over it.
  ASSERT_EQ(fake_clipboard->writes.size(), 1u);
  EXPECT_EQ(last_write()->text, "dictated");
  EXPECT_TRUE(last_write()->exclude_from_history);
  EXPECT_FALSE(last_write()->restored_marker);
  std::chrono::milliseconds waited{0};
  // 200 polls of 5 ms make up the 1000 ms. The deadline test uses `>=`, so the loop ends at
  // exactly 1000 ms without another sleep, and no 500 ms grace follows a skipped restore.
  for (auto wait : sleeps) {
    EXPECT_EQ(wait, 5ms);
    waited += wait;
  }
  EXPECT_EQ(waited, 1000ms);
  EXPECT_TRUE(logs.contains("[dictation] clipboard not restored: NotConsumed"));
}

TEST_F(RestoreTest, AClipboardTakenWhileThePromiseWaitedIsLeftAlone) {
  // The paste takes the clipboard over instead of reading the promise, so the sequence number has
  // moved on when the wait runs out and the dictation is not written out either.
  fake_desktop->on_paste = [this] { fake_clipboard->set_foreign({{"UTF8_STRING", "other"}}); };
  dictate_and_restore();
  EXPECT_TRUE(fake_clipboard->writes.empty());
  EXPECT_EQ(fake_clipboard->current("UTF8_STRING"), "other");
  EXPECT_TRUE(
      logs.contains("[dictation] clipboard taken while the promise was outstanding; left alone"));
  EXPECT_TRUE(logs.contains("[dictation] clipboard not restored: NotConsumed"));
}

TEST_F(RestoreTest, ACopyDuringTheGraceIsKept) {
  paste_reads();
  on_sleep = [this](std::chrono::milliseconds wait) {
    // Reacting to the 500 ms sleep alone places the copy inside the grace, after `decide` has
    // already agreed to the restore.
    if (wait == 500ms) fake_clipboard->set_foreign({{"UTF8_STRING", "copied meanwhile"}});
  };
  dictate_and_restore();
  EXPECT_TRUE(fake_clipboard->writes.empty());
  EXPECT_EQ(fake_clipboard->current("UTF8_STRING"), "copied meanwhile");
  EXPECT_TRUE(logs.contains("[dictation] clipboard not restored: changed during the grace"));
}

TEST_F(RestoreTest, AFailedWriteBackIsLogged) {
  paste_reads();
  on_sleep = [this](std::chrono::milliseconds wait) {
    // The clipboard turns busy only in the grace, since the snapshot and the promise before it
    // need a working one. The sequence number does not change, so the restore gets as far as the
    // write and fails there.
    if (wait == 500ms) fake_clipboard->busy = true;
  };
  dictate_and_restore();
  EXPECT_TRUE(logs.contains("[dictation] clipboard restore failed: clipboard busy: fake"));
}

TEST_F(RestoreTest, ConcealedOrCopiedFilesArePastedOverAndNotPutBack) {
  // The first set carries a password hint, the second a file list next to its plain text. Both
  // offer text that could be read, yet the snapshot must stay empty.
  const FakeClipboard::Items clipboards[] = {
      {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}},
      {{"text/uri-list", "file:///home/u/a.txt"}, {"UTF8_STRING", "/home/u/a.txt"}},
  };
  for (const auto& items : clipboards) {
    DeliveryFixture f;
    LogCapture local;
    f.fake_clipboard->set_foreign(items);
    f.fake_desktop->on_paste = [&f] { f.fake_clipboard->read_promise(kEditorPid); };
    const auto out = deliver_dictation(
        f.clip, {.text = "dictated", .target = f.editor(), .paste = true, .snapshot = true}, {});
    // Having nothing to put back does not stop the paste.
    EXPECT_TRUE(out.keystroke_sent);
    restore_user_clipboard(f.clip, true);
    EXPECT_TRUE(f.fake_clipboard->writes.empty());
    EXPECT_TRUE(local.contains("[dictation] clipboard not restored: NothingToRestore"));
  }
}

TEST_F(RestoreTest, TheNextDictationSavesWhatThisOnePutBack) {
  paste_reads();
  dictate_and_restore();
  // The restored contents carry the password hint as well as the marker.
  ASSERT_EQ(fake_clipboard->current(input::kPasswordHintTarget), "secret");
  paste_reads();
  dictate_and_restore();
  // One write per dictation, both of them restores. A second snapshot that took the password hint
  // for concealment would have come out empty and left the count at 1.
  EXPECT_EQ(fake_clipboard->writes.size(), 2u);
  EXPECT_EQ(last_write()->text, kBefore);
  EXPECT_EQ(last_write()->html, kBeforeHtml);
}

} // namespace
} // namespace vorma::app::dictation
