/*
 * Puts a dictated text on the clipboard and, when asked, pastes it into the target application. A
 * session carries the state between the steps: the outstanding promise, the saved clipboard, and
 * the sequence number and keystroke time for the later restore. Delivery writes first and pastes
 * after; a paste that does not happen turns the text into an ordinary clipboard entry. A complete
 * paste makes its target the sticky one, which the manager shares between sessions under a mutex
 * and which bring_sticky_forward() reads before a later delivery.
 */
#include "app/dictation/clipboard_delivery.h"

#include <thread>
#include <utility>

#include "app/dictation/clipboard_snapshot.h"
#include "app/dictation/internal/clipboard_writes.h"
#include "app/dictation/internal/target_lookup.h"
#include "app/dictation/target_app.h"
#include "app/frame/app_handle.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

constexpr std::chrono::milliseconds kStickyWait{300};
constexpr std::chrono::milliseconds kStickyPoll{10};
constexpr int kPasteEvents = 4;

// Falls back to a clipboard made with an error message, so that the session has an object to call
// even when the application manages none.
std::shared_ptr<input::SystemClipboard> system_clipboard(AppHandle& app) {
  if (auto clipboard = app.managed<input::SystemClipboard>()) return clipboard;
  return input::unavailable_clipboard("no clipboard connection");
}

// Fills just the functions that are still empty; both constructors end here, so a session can
// sleep and look up a process from the start.
void fill_defaults(ClipboardSession& clip) {
  if (!clip.sleep)
    clip.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  if (!clip.target_of) clip.target_of = [](std::uint32_t pid) { return target_for_pid(pid); };
}

bool frontmost_is(ClipboardSession& clip, std::string_view app_id,
                  std::optional<DictationTarget>* frontmost = nullptr) {
  auto front = frontmost_target(*clip.desktop, clip.target_of);
  // With no frontmost target this is false, never a match. It must be worked out before the next
  // line moves `front` away.
  const bool same = front && same_app_id(front->app_id, app_id);
  if (frontmost) *frontmost = std::move(front);
  return same;
}

// Writes the text, promised when the user's clipboard is to be put back.
Status write_delivery(ClipboardSession& clip, const DeliveryRequest& request) {
  // A promise is served to other readers only once a paste arms it.
  if (!request.snapshot || !request.paste) return write_text_now(clip, request.text, request.paste);

  // The user's content has to be read before the promise replaces it. It stays in a local until
  // the promise stands, so the eager fallback leaves `clip.snapshot` empty and nothing is put back
  // over its text.
  ClipboardSnapshot saved = take_clipboard_snapshot(clip);
  const auto target_pid = foreground_target_pid(*clip.desktop);
  auto promise = clip.clipboard->promise_text(request.text, true, target_pid);
  if (!promise) {
    log::warn(kDeliveryLog, "[dictation] promised clipboard write failed ({}); writing eagerly",
              promise.error().message);
    return write_text_now(clip, request.text, true);
  }
  clip.promise = std::move(*promise);
  clip.promised_text = request.text;
  // Read after the promise is in place, so that this program's own write is already counted and
  // does not pass for a later change.
  clip.sequence_after_write = clip.clipboard->sequence_number();
  clip.snapshot = std::move(saved);
  return {};
}

// Whether the Ctrl+V went out into the target.
bool paste_into(ClipboardSession& clip, const DictationTarget& target) {
  std::optional<DictationTarget> frontmost;
  // Focus is checked again right before the paste, because the keys go to whatever is in front by
  // then.
  if (!frontmost_is(clip, target.app_id, &frontmost)) {
    log::info(kDeliveryLog,
              "[dictation] auto-paste skipped — focus left {} (now {}); text left on clipboard",
              target.app_id, frontmost ? frontmost->app_id : std::string("none"));
    return false;
  }
  // Armed before the keys are sent, since the target may ask for the text while the call is still
  // running.
  if (clip.promise) clip.promise->arm();
  // Taken before the keys go out: the target may read the clipboard before
  // the call returns, and that read is the paste's.
  const auto sent_at = clip.now();
  const int sent = clip.desktop->send_paste_keystroke();
  // A partial send counts as refused: with 3 of 4 events the target does not become sticky and the
  // caller writes the text again.
  if (sent < kPasteEvents) {
    log::warn(kDeliveryLog, "[dictation] paste keystroke refused: sent {}/{} events", sent,
              kPasteEvents);
    return false;
  }
  if (clip.promise) clip.keystroke_at = sent_at;
  std::lock_guard lock(clip.manager->sticky_mutex);
  clip.manager->sticky_target = target;
  return true;
}

// The paste did not happen: the text stays for the user as an ordinary
// clipboard entry, one that clipboard history keeps.
void leave_text_for_user(ClipboardSession& clip, const std::string& text) {
  if (auto rewritten = write_text_now(clip, text, false); !rewritten) {
    log::warn(kDeliveryLog, "Dictation clipboard re-write failed: {}", rewritten.error().message);
    return;
  }
  // The promise is gone; what is on the clipboard now is this write.
  if (clip.snapshot) clip.sequence_after_write = clip.clipboard->sequence_number();
}

} // namespace

ClipboardSession::ClipboardSession(AppHandle& app, std::shared_ptr<DictationManager> m)
    : desktop(desktop_windows(app)), clipboard(system_clipboard(app)), manager(std::move(m)) {
  fill_defaults(*this);
}

ClipboardSession::ClipboardSession(std::shared_ptr<input::DesktopWindows> d,
                                   std::shared_ptr<input::SystemClipboard> c,
                                   std::shared_ptr<DictationManager> m)
    : desktop(std::move(d)), clipboard(std::move(c)), manager(std::move(m)) {
  fill_defaults(*this);
}

ClipboardSession::~ClipboardSession() { close_promise(*this); }

// Everything but PlainText is reported as "Html", so a third flavour would need a branch of its
// own.
std::string_view to_string(ClipboardFlavour flavour) {
  return flavour == ClipboardFlavour::PlainText ? "PlainText" : "Html";
}

// Resetting the pointer makes a second call do nothing, so the writers and the destructor can each
// call it without asking who was first.
void close_promise(ClipboardSession& clip) {
  if (!clip.promise) return;
  clip.promise->close();
  clip.promise.reset();
}

// The promise is closed before the write, so it is gone even if the write then fails.
Status write_text_now(ClipboardSession& clip, const std::string& text, bool exclude_from_history) {
  close_promise(clip);
  return clip.clipboard->write(
      {.text = text, .html = std::nullopt, .exclude_from_history = exclude_from_history});
  ;
}

// Here the order is reversed: the text is written while the promise still stands, and the promise
// is closed afterwards whether or not that worked. Without a promise this succeeds and writes
// nothing.
Status materialise_promise(ClipboardSession& clip) {
  if (!clip.promise) return {};
  auto written = clip.clipboard->write(
      {.text = clip.promised_text, .html = std::nullopt, .exclude_from_history = true});
  close_promise(clip);
  return written;
}

std::optional<DictationTarget> bring_sticky_forward(ClipboardSession& clip) {
  std::optional<DictationTarget> sticky;
  {
    // Copied under the lock and used after it, so that the mutex is not held through the window
    // calls and up to 300 ms of sleeping.
    std::lock_guard lock(clip.manager->sticky_mutex);
    sticky = clip.manager->sticky_target;
  }
  if (!sticky) return std::nullopt;

  std::optional<DictationTarget> frontmost;
  if (frontmost_is(clip, sticky->app_id, &frontmost)) return frontmost;

  const auto window = find_target_window(*clip.desktop, sticky->app_id, clip.target_of);
  if (!window || !clip.desktop->activate_window(*window)) {
    log::info(kDeliveryLog,
              "[dictation] sticky target {} is gone or refused activation; using the frontmost app",
              sticky->app_id);
    return std::nullopt;
  }
  // Activation may take effect late, so focus is polled. The look comes before the deadline test,
  // which gives a last look at the very end: if only the sleeps took time, there would be 31 looks
  // and 30 sleeps of 10 ms.
  const auto deadline = clip.now() + kStickyWait;
  for (;;) {
    if (frontmost_is(clip, sticky->app_id, &frontmost)) return frontmost;
    if (clip.now() >= deadline) break;
    clip.sleep(kStickyPoll);
  }
  log::info(kDeliveryLog,
            "[dictation] sticky target {} did not come forward; using the frontmost app",
            sticky->app_id);
  return std::nullopt;
}

DeliveryOutcome deliver_dictation(ClipboardSession& clip, const DeliveryRequest& request,
                                  const std::function<void(std::string_view)>& mark_phase) {
  const auto mark = [&](std::string_view phase) {
    // The callback may be empty, and calling an empty std::function throws.
    if (mark_phase) mark_phase(phase);
  };
  DeliveryOutcome outcome;
  // A failed write ends the delivery without a paste, but both phases are still marked, so the
  // caller's timing stays complete.
  if (auto written = write_delivery(clip, request); !written) {
    log::warn(kDeliveryLog, "Dictation clipboard write failed: {}", written.error().message);
  } else {
    outcome.written = true;
    clip.manager->remember_clipboard_text(request.text);
  }
  mark("clipboard");

  if (outcome.written && request.paste) {
    // Without a target nothing is sent, and the text is left for the user just as after a refused
    // paste.
    outcome.keystroke_sent = request.target && paste_into(clip, *request.target);
    if (!outcome.keystroke_sent) leave_text_for_user(clip, request.text);
  }
  mark("paste");
  return outcome;
}

} // namespace vorma::app::dictation
