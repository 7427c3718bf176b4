// Runs against a real X server (Xvfb); skipped without $DISPLAY. Other
// programs are played by the test X client, a process of its own, so that
// the reader rule sees another process than this one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/input/desktop_windows.h"
#include "platform/input/system_clipboard.h"
#include "platform/input/testing/x_test_client_process.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::input {
namespace {

using namespace std::chrono_literals;
using testing::base64_decode;
using testing::XTestClient;

// Waits for a change another process makes; the limit only ends a broken test.
bool eventually(const std::function<bool()>& done) {
  // The sleeps alone add up to 10 seconds; the time spent in done() comes on top.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

ClipboardWrite text_only(std::string text) {
  ClipboardWrite write;
  write.text = std::move(text);
  return write;
}

// The bytes the client read from the clipboard for `command`, or "none".
std::string client_reads(XTestClient& client, const std::string& command) {
  client.send(command);
  auto line = client.wait_line(command + " ");
  // Differs from "none", so a failed comparison tells a silent client from an empty clipboard.
  if (!line) return "(no answer)";
  // The answer repeats the command and a space: for "clipboard-text", 14 characters, the value
  // starts at index 15.
  const std::string value = line->substr(command.size() + 1);
  // "none" has to be tested before decoding, as its letters are Base64 digits too and would come
  // out as three bytes.
  return value == "none" ? value : base64_decode(value);
}

class X11Clipboard : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) VORMA_SKIP_MISSING("no X display");
    auto connected = connect_x11_clipboard();
    ASSERT_TRUE(connected) << connected.error().message;
    clipboard = *connected;
  }
  // Deadlines are absolute, so this is called anew for each request.
  Clock::time_point soon() { return Clock::now() + 2s; }
  // Gives an empty optional both for a failed read and for a target without contents, but only the
  // failure is recorded against the test. A check for std::nullopt therefore also proves that the
  // read itself succeeded.
  std::optional<std::string> read(std::string_view target) {
    auto got = clipboard->read(target, soon());
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::nullopt;
  }
  std::shared_ptr<SystemClipboard> clipboard;
};

TEST_F(X11Clipboard, AnEagerWriteServesTextMarkupAndMarkersToEveryReader) {
  XTestClient client({"--title", "Reader"});
  ASSERT_TRUE(client.started()) << client.failure();
  ASSERT_TRUE(clipboard->write({.text = "café ☃",
                                .html = "<b>café</b>",
                                .exclude_from_history = true,
                                .restored_marker = true}));
  auto targets = clipboard->targets(soon());
  ASSERT_TRUE(targets) << targets.error().message;
  // Checks that each of these is present; further targets in the list are accepted.
  for (const char* expected :
       {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING",
        "text/html", "x-kde-passwordManagerHint", "app.vorma.dictation.restored"})
    EXPECT_NE(std::ranges::find(*targets, expected), targets->end()) << expected;

  EXPECT_EQ(read(kUtf8TextTarget), "café ☃");
  EXPECT_EQ(read(kPlainTextTarget), "café ☃");
  // é is the single byte E9 in Latin-1, while the snowman has no place there and becomes a
  // question mark. The space ends the hex escape.
  EXPECT_EQ(read("STRING"), "caf\xe9 ?"); // Latin-1, as far as it goes
  EXPECT_EQ(read(kHtmlTarget), "<b>café</b>");
  EXPECT_EQ(read(kPasswordHintTarget), "secret");
  // The marker is four zero bytes; the length is given because a plain literal would end at the
  // first one.
  EXPECT_EQ(read(kRestoredMarkerTarget), std::string(4, '\0'));
  EXPECT_EQ(read("image/png"), std::nullopt);
  // Another process reads the same.
  EXPECT_EQ(client_reads(client, "clipboard-text"), "café ☃");
  EXPECT_EQ(client_reads(client, "clipboard-html"), "<b>café</b>");
}

TEST_F(X11Clipboard, ReadsAnotherOwnerAndNothingWhenNobodyOwnsTheClipboard) {
  {
    // The client owns the clipboard only within this block: its destructor ends the process, and
    // the X server drops the selection along with the connection.
    XTestClient client({"--title", "Owner", "--text", "theirs", "--html", "<i>theirs</i>"});
    ASSERT_TRUE(client.started()) << client.failure();
    EXPECT_EQ(read(kUtf8TextTarget), "theirs");
    EXPECT_EQ(read(kHtmlTarget), "<i>theirs</i>");
  }
  // The owner has gone.
  ASSERT_TRUE(eventually([&] {
    // Polled, because the server may notice the closed connection a little after the process is
    // gone. A failed request does not count as an empty clipboard.
    auto targets = clipboard->targets(soon());
    return targets && targets->empty();
  }));
  EXPECT_EQ(read(kUtf8TextTarget), std::nullopt);
}

TEST_F(X11Clipboard, LargeContentsGoInChunksBothWays) {
  // The letter changes at each 1000th byte, 'a' at 0 and 'm' at 1000 (1000 % 26 is 12), so chunks
  // put together in the wrong order can show up, which a run of one letter would hide.
  std::string large(700 * 1024, 'x');
  for (std::size_t i = 0; i < large.size(); i += 1000)
    large[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(clipboard->write(text_only(large)));
  EXPECT_EQ(read(kUtf8TextTarget), large);
}

TEST_F(X11Clipboard, APromiseServesTheTargetAtOnceAndOthersOnceArmed) {
  XTestClient target({"--title", "Target"});
  ASSERT_TRUE(target.started()) << target.failure();
  // Naming the client's pid makes it the one process that is served before arm().
  auto promise = clipboard->promise_text("dictated", true, target.pid());
  ASSERT_TRUE(promise) << promise.error().message;
  auto targets = clipboard->targets(soon());
  ASSERT_TRUE(targets);
  EXPECT_NE(std::ranges::find(*targets, "UTF8_STRING"), targets->end());
  EXPECT_EQ(read(kPasswordHintTarget), "secret");

  // This process is not the target: declined before arming.
  EXPECT_EQ(read(kUtf8TextTarget), std::nullopt);
  // A declined read must not count as a delivery.
  EXPECT_EQ((*promise)->delivered_at(), std::nullopt);

  EXPECT_EQ(client_reads(target, "clipboard-text"), "dictated");
  // Kept to compare with the stamp after the later reads by this process.
  const auto first = (*promise)->delivered_at();
  ASSERT_TRUE(first);

  (*promise)->arm();
  EXPECT_EQ(read(kUtf8TextTarget), "dictated");
  EXPECT_EQ(read(kPlainTextTarget), "dictated");
  EXPECT_EQ((*promise)->delivered_at(), first); // stamped once
}

TEST_F(X11Clipboard, ThePasteKeystrokeTakesThePromisedText) {
  // The client has to start before the promise is made: it takes the clipboard for "before", and
  // the promise then takes it over.
  XTestClient target({"--title", "Target", "--text", "before"});
  ASSERT_TRUE(target.started()) << target.failure();
  auto desktop = connect_x11_desktop();
  ASSERT_TRUE(desktop) << desktop.error().message;
  auto promise = clipboard->promise_text("hello there", true, target.pid());
  ASSERT_TRUE(promise) << promise.error().message;
  (*promise)->arm();
  // Two keys, each pressed and released, make four events.
  EXPECT_EQ((*desktop)->send_paste_keystroke(), 4);
  auto pasted = target.wait_line("pasted ");
  ASSERT_TRUE(pasted);
  // "pasted " has seven characters; the rest is the encoded text.
  EXPECT_EQ(base64_decode(pasted->substr(7)), "hello there");
  EXPECT_TRUE((*promise)->delivered_at());
}

TEST_F(X11Clipboard, ClosingAnUnreadPromiseLeavesItsTextForEveryone) {
  // Without a target pid no process is served early, so the read below is declined until the
  // promise is armed or closed.
  auto promise = clipboard->promise_text("kept", false, std::nullopt);
  ASSERT_TRUE(promise) << promise.error().message;
  EXPECT_EQ(read(kUtf8TextTarget), std::nullopt); // not armed
  (*promise)->close();
  (*promise)->close(); // idempotent
  EXPECT_EQ(read(kUtf8TextTarget), "kept");
  // Closing makes the text readable without arm(), yet a read after it leaves no delivery stamp.
  EXPECT_EQ((*promise)->delivered_at(), std::nullopt);
}

TEST_F(X11Clipboard, ClosingAPromiseThatLostTheClipboardChangesNothing) {
  auto overwritten = clipboard->promise_text("promised", false, std::nullopt);
  ASSERT_TRUE(overwritten);
  // The write replaces the promise's offer, so the close that follows must not bring "promised"
  // back.
  ASSERT_TRUE(clipboard->write(text_only("written after")));
  (*overwritten)->close();
  EXPECT_EQ(read(kUtf8TextTarget), "written after");

  XTestClient other({"--title", "Other", "--text", "theirs"});
  ASSERT_TRUE(other.started()) << other.failure();
  // Takes the clipboard from the client, which claimed it at its start; "own" makes the client
  // claim it again.
  auto taken = clipboard->promise_text("promised", false, std::nullopt);
  ASSERT_TRUE(taken);
  other.send("own");
  // Without waiting for this answer, the promise could be closed while it still holds the
  // clipboard, and "promised" would be read below.
  ASSERT_TRUE(other.wait_line("owned"));
  // Resets the unique_ptr inside the Result, which destroys the promise.
  taken->reset(); // the destructor closes
  EXPECT_EQ(read(kUtf8TextTarget), "theirs");
}

TEST_F(X11Clipboard, TheSequenceNumberCountsEveryChangeOfOwner) {
  // The checks are relative to this value, so changes counted earlier do not matter.
  const std::uint32_t start = clipboard->sequence_number();
  ASSERT_TRUE(clipboard->write(text_only("one")));
  // A write of our own is already counted when it returns. The second one counts as well, although
  // the owner is the same program.
  EXPECT_EQ(clipboard->sequence_number(), start + 1);
  ASSERT_TRUE(clipboard->write(text_only("two")));
  EXPECT_EQ(clipboard->sequence_number(), start + 2);

  XTestClient other({"--title", "Other", "--text", "theirs"});
  ASSERT_TRUE(other.started()) << other.failure();
  // The client's takeover is reported from outside this process and may be counted with a delay,
  // hence the polling.
  EXPECT_TRUE(eventually([&] { return clipboard->sequence_number() == start + 3; }))
      << clipboard->sequence_number() - start;
}

} // namespace
} // namespace vorma::input
