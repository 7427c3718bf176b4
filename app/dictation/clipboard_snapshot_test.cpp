/*
 * Feeds the fake clipboard different sets of targets and checks what `take_clipboard_snapshot`
 * keeps, what it logs and which targets it reads. A table covers the choice of contents on a quiet
 * clipboard. The tests after it cover failure and timing: their `on_read` hook moves the fixture's
 * clock or swaps the contents in the middle of a read, so slow and changing owners need no real
 * waiting.
 */
#include "app/dictation/clipboard_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/dictation/testing/delivery_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

using namespace testing;
using vorma::testing::LogCapture;
using Items = std::vector<std::pair<ClipboardFlavour, std::string>>;

constexpr auto kPlain = ClipboardFlavour::PlainText;
constexpr auto kHtml = ClipboardFlavour::Html;

TEST(ClipboardSnapshot, SavesPlainTextAndMarkupOfWhatTheOwnerOffers) {
  struct Case {
    const char* name;
    FakeClipboard::Items offered;
    Items saved;
    // Left null where no particular message is expected; the log is then not checked.
    const char* log = nullptr;
  };
  // 0xC3 opens a two-byte UTF-8 sequence whose second byte is missing. As plain text it comes back
  // with U+FFFD, the bytes EF BF BD, in place of the broken byte; as markup it is left out.
  const std::string bad_utf8 = "caf\xC3";
  const Case cases[] = {
      {"text and markup",
       {{"TARGETS", "x"}, {"text/html", "<i>a</i>"}, {"UTF8_STRING", "a"}},
       {{kPlain, "a"}, {kHtml, "<i>a</i>"}}},
      {"plain text target when there is no UTF8_STRING",
       {{"text/plain;charset=utf-8", "b"}},
       {{kPlain, "b"}}},
      {"UTF8_STRING first",
       {{"text/plain;charset=utf-8", "b"}, {"UTF8_STRING", "c"}},
       {{kPlain, "c"}}},
      {"bad text is mended, bad markup dropped",
       {{"UTF8_STRING", bad_utf8}, {"text/html", bad_utf8}},
       {{kPlain, "caf\xEF\xBF\xBD"}}},
      {"text ends at a NUL", {{"UTF8_STRING", std::string("d\0junk", 6)}}, {{kPlain, "d"}}},
      {"empty texts are not kept", {{"UTF8_STRING", ""}, {"text/html", "<p/>"}}, {{kHtml, "<p/>"}}},
      {"an image only", {{"image/png", "\x89PNG"}}, {}},
      {"nobody owns it", {}, {}},
      {"a password",
       {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}},
       {},
       "[dictation] clipboard is concealed; not snapshotted"},
      {"a hint that hides nothing",
       {{"UTF8_STRING", "e"}, {"x-kde-passwordManagerHint", "public"}},
       {{kPlain, "e"}}},
      {"copied files",
       {{"text/uri-list", "file:///a"}, {"UTF8_STRING", "/a"}},
       {},
       "[dictation] clipboard is a file transfer; not snapshotted"},
      {"copied files, GNOME style",
       {{"x-special/gnome-copied-files", "copy\nfile:///a"}, {"UTF8_STRING", "/a"}},
       {},
       "[dictation] clipboard is a file transfer; not snapshotted"},
      {"what dictation put back",
       {{"x-kde-passwordManagerHint", "secret"},
        {"app.vorma.dictation.restored", std::string(4, '\0')},
        {"UTF8_STRING", "f"},
        {"text/html", "<b>f</b>"}},
       {{kPlain, "f"}, {kHtml, "<b>f</b>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeliveryFixture f;
    LogCapture logs;
    f.fake_clipboard->set_foreign(c.offered);
    const auto snapshot = take_clipboard_snapshot(f.clip);
    EXPECT_EQ(snapshot.items, c.saved);
    // Nothing touches the clipboard during the snapshot, so the number taken at the start still
    // equals the current one.
    EXPECT_EQ(snapshot.sequence, f.fake_clipboard->sequence_number());
    if (c.log) {
      EXPECT_TRUE(logs.contains(c.log));
    }
  }
}

TEST(ClipboardSnapshot, AConcealedClipboardIsNeverRead) {
  DeliveryFixture f;
  f.fake_clipboard->set_foreign(
      {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
  (void)take_clipboard_snapshot(f.clip);
  // The hint is the sole target read. Listing the targets does not show up in `reads`, and the
  // password text is never asked for.
  EXPECT_EQ(f.clipboard->reads, std::vector<std::string>{"x-kde-passwordManagerHint"});
}

TEST(ClipboardSnapshot, ABusyClipboardGivesNothing) {
  DeliveryFixture f;
  LogCapture logs;
  f.fake_clipboard->set_foreign({{"UTF8_STRING", "a"}});
  // Set after the contents, so the emptiness of the result comes from the failure and not from an
  // unowned clipboard.
  f.fake_clipboard->busy = true;
  EXPECT_TRUE(take_clipboard_snapshot(f.clip).items.empty());
  EXPECT_TRUE(logs.contains("[dictation] clipboard busy; nothing snapshotted"));
}

TEST(ClipboardSnapshot, AReadPastTheDeadlineCountsButTheNextAbandonsAll) {
  DeliveryFixture f;
  LogCapture logs;
  f.fake_clipboard->set_foreign({{"UTF8_STRING", "slow"}, {"text/html", "<b>slow</b>"}});
  // The plain text read starts at 0 and ends at 200 ms, over the 150 ms budget: it is logged and
  // kept for the moment. The markup would start at 200 ms, so it is not read and the kept text is
  // discarded with it.
  f.clipboard->on_read = [&f](std::string_view) { f.now += 200ms; };
  EXPECT_TRUE(take_clipboard_snapshot(f.clip).items.empty());
  EXPECT_TRUE(
      logs.contains("[dictation] clipboard snapshot over budget: flavour=PlainText read_ms=200"));
  EXPECT_TRUE(logs.contains("[dictation] clipboard snapshot hit its deadline; restore abandoned"));
  // A count of 1 proves that the deadline was checked before the second read rather than after it.
  EXPECT_EQ(f.clipboard->reads.size(), 1u);
}

TEST(ClipboardSnapshot, ALastReadPastTheDeadlineIsKept) {
  DeliveryFixture f;
  LogCapture logs;
  f.fake_clipboard->set_foreign({{"UTF8_STRING", "slow"}});
  // 151 ms is one past the budget. No markup is offered, so no later read runs into the deadline
  // and the late text stays.
  f.clipboard->on_read = [&f](std::string_view) { f.now += 151ms; };
  EXPECT_EQ(take_clipboard_snapshot(f.clip).items, (Items{{kPlain, "slow"}}));
  EXPECT_TRUE(logs.contains("flavour=PlainText read_ms=151"));
}

TEST(ClipboardSnapshot, AClipboardThatChangesWhileBeingReadGivesNothing) {
  DeliveryFixture f;
  LogCapture logs;
  f.fake_clipboard->set_foreign({{"UTF8_STRING", "a"}, {"text/html", "<b>a</b>"}});
  f.clipboard->on_read = [&f](std::string_view target) {
    // The change comes with the markup, the last target read, when the plain text `a` is already
    // saved. No later read could notice it, which leaves the closing comparison of sequence
    // numbers to empty the snapshot.
    if (target == "text/html") f.fake_clipboard->set_foreign({{"UTF8_STRING", "b"}});
  };
  EXPECT_TRUE(take_clipboard_snapshot(f.clip).items.empty());
  EXPECT_TRUE(
      logs.contains("[dictation] clipboard changed while snapshotting; nothing to put back"));
}

} // namespace
} // namespace vorma::app::dictation
