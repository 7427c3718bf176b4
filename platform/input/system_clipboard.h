// The desktop's CLIPBOARD selection as dictation uses it: what the current
// owner offers and reading it (the snapshot before a paste), writing text and
// markup that this program then serves to every reader (an eager write), and
// promising text that is produced only when a reader asks, with a rule for
// which readers are served (the paste's delivery). The X11 implementation
// owns the selection from the thread "vorma-clipboard-owner" over its own
// connection and an unmapped window.
//
//   auto clipboard = vorma::input::connect_x11_clipboard();
//   auto before = (*clipboard)->sequence_number();
//   (*clipboard)->write({.text = "hello", .exclude_from_history = true});
//   auto promise = (*clipboard)->promise_text("hello", true, target_pid);
//   (*promise)->arm();                        // readers other than the target are served now
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::input {

// The targets (formats) dictation reads and writes.
inline constexpr std::string_view kUtf8TextTarget = "UTF8_STRING";
inline constexpr std::string_view kPlainTextTarget = "text/plain;charset=utf-8";
inline constexpr std::string_view kHtmlTarget = "text/html";
// Clipboard managers keep no history of contents that carry this hint with
// the value "secret" (password managers set it).
inline constexpr std::string_view kPasswordHintTarget = "x-kde-passwordManagerHint";
inline constexpr std::string_view kPasswordHintSecret = "secret";
// Contents that dictation itself wrote back after a paste.
inline constexpr std::string_view kRestoredMarkerTarget = "app.vorma.dictation.restored";
// A file transfer (copied files), never read.
inline constexpr std::string_view kUriListTarget = "text/uri-list";
inline constexpr std::string_view kGnomeCopiedFilesTarget = "x-special/gnome-copied-files";

using Clock = std::chrono::steady_clock;

// What an eager write puts on the clipboard. Text is offered as UTF8_STRING,
// text/plain;charset=utf-8, TEXT and STRING; markup as text/html.
struct ClipboardWrite {
  std::optional<std::string> text;
  std::optional<std::string> html;
  // Adds x-kde-passwordManagerHint = "secret".
  bool exclude_from_history = false;
  // Adds app.vorma.dictation.restored (4 zero bytes).
  bool restored_marker = false;
};

// One outstanding promise of text. Until it is closed the owner thread holds
// the selection and answers each request for text by the reader rule:
// the target process is served; "msrdc" and "deskflow-core" (any letter
// case, a trailing ".exe" ignored) are declined; anyone else is served once
// the promise is armed.
class ClipboardPromise {
public:
  virtual ~ClipboardPromise() = default;
  // From now on readers other than the target process are served.
  virtual void arm() = 0;
  // When the text was first handed to a reader; none until then.
  virtual std::optional<Clock::time_point> delivered_at() const = 0;
  // Ends the promise. When nobody read it and this program still owns the
  // selection, the text stays on the clipboard as an eager write. Idempotent;
  // the destructor closes too.
  virtual void close() = 0;
};

// Safe to call from any thread.
class SystemClipboard {
public:
  virtual ~SystemClipboard() = default;

  // Counts the changes of the CLIPBOARD owner (XFixes selection notices),
  // this program's own writes included.
  virtual std::uint32_t sequence_number() = 0;
  // The targets the current owner offers; empty when nobody owns the
  // clipboard. Fails with "clipboard busy: ..." when the owner does not
  // answer before `deadline`.
  virtual Result<std::vector<std::string>> targets(Clock::time_point deadline) = 0;
  // The bytes of one target; none when the owner refuses it. Fails with
  // "clipboard busy: ..." when the owner does not answer before `deadline`.
  virtual Result<std::optional<std::string>> read(std::string_view target,
                                                  Clock::time_point deadline) = 0;
  // Takes the selection and serves `contents` to every reader until someone
  // else takes it. Fails with "clipboard busy: ..." when the selection could
  // not be taken.
  virtual Status write(const ClipboardWrite& contents) = 0;
  // Takes the selection offering text without producing it (with the
  // password hint when `exclude_from_history`). Errors: "could not start the
  // clipboard owner thread: ...", "clipboard busy: ...".
  virtual Result<std::unique_ptr<ClipboardPromise>>
  promise_text(std::string text, bool exclude_from_history,
               std::optional<std::uint32_t> target_pid) = 0;
};

// The X11 implementation. Fails with "Failed to connect to the X server: ..."
// when there is no display.
Result<std::shared_ptr<SystemClipboard>> connect_x11_clipboard();

// No clipboard: every read and write fails with "The clipboard is not
// available: <reason>".
std::shared_ptr<SystemClipboard> unavailable_clipboard(std::string reason);

} // namespace vorma::input
