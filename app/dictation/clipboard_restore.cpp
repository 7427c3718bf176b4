// Putting the user's clipboard back after the paste: only once the promised
// text has been read by the paste, and only when nothing newer would be lost.
#include <optional>
#include <utility>

#include "app/dictation/clipboard_delivery.h"
#include "app/dictation/internal/clipboard_writes.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

// How long the paste has to read the promised text.
constexpr std::chrono::milliseconds kRenderWait{1000};
constexpr std::chrono::milliseconds kRenderPoll{5};
// A copy the user makes right after the paste must not be overwritten.
constexpr std::chrono::milliseconds kGrace{500};

// Looks before checking the deadline, so a read that lands during the last sleep still counts.
// Without a promise there is nothing to wait for and the answer is an immediate nullopt.
std::optional<Clock::time_point> wait_for_delivery(ClipboardSession& clip) {
  if (!clip.promise) return std::nullopt;
  const auto deadline = clip.now() + kRenderWait;
  for (;;) {
    if (auto delivered = clip.promise->delivered_at()) return delivered;
    if (clip.now() >= deadline) return std::nullopt;
    clip.sleep(kRenderPoll);
  }
}

// One matching flavour is enough: a snapshot whose plain text is a recent dictation is rejected
// along with its markup.
bool holds_recent_dictation(ClipboardSession& clip, const ClipboardSnapshot& snapshot) {
  for (const auto& [flavour, text] : snapshot.items)
    if (clip.manager->is_recent_clipboard_text(text)) return true;
  return false;
}

bool clipboard_moved_on(ClipboardSession& clip) {
  return clip.clipboard->sequence_number() != clip.sequence_after_write;
}

// Settles the outstanding promise first and weighs the reasons afterwards. The order matters: an
// unread promise has to be written out even when the snapshot turns out to be empty. The first
// matching reason wins, so an unread and unstored dictation reports NotConsumed, not NotPersisted.
std::optional<RestoreSkip> decide(ClipboardSession& clip, const ClipboardSnapshot& snapshot,
                                  bool stored) {
  std::optional<Clock::time_point> delivered;
  // With no keystroke sent no paste can read the promise, so the wait is skipped and the unread
  // branch below runs at once.
  if (clip.keystroke_at) delivered = wait_for_delivery(clip);
  bool changed = false;
  bool not_consumed = false;
  if (delivered) {
    changed = clipboard_moved_on(clip);
  } else {
    // Someone else's newer contents must not be replaced by the dictated text, so the promise is
    // written out only while the sequence number is still the one noted after our write.
    if (clipboard_moved_on(clip)) {
      log::info(kDeliveryLog,
                "[dictation] clipboard taken while the promise was outstanding; left alone");
    } else if (auto written = materialise_promise(clip); !written) {
      log::warn(kDeliveryLog, "[dictation] could not materialise the dictation: {}",
                written.error().message);
    }
    not_consumed = true;
  }

  if (snapshot.items.empty()) return RestoreSkip::NothingToRestore;
  if (holds_recent_dictation(clip, snapshot)) return RestoreSkip::SnapshotWasOurs;
  if (not_consumed) return RestoreSkip::NotConsumed;
  // Both optionals hold a value here: an empty `delivered` has already returned NotConsumed, and
  // `delivered` is filled only when `keystroke_at` is set. A read before the keystroke came from
  // something other than the paste, so it does not prove that the paste landed.
  if (*delivered < *clip.keystroke_at) return RestoreSkip::RenderPrecededKeystroke;
  if (!stored) return RestoreSkip::NotPersisted;
  if (changed) return RestoreSkip::ClipboardChanged;
  return std::nullopt;
}

input::ClipboardWrite restored_contents(const ClipboardSnapshot& snapshot) {
  input::ClipboardWrite contents;
  contents.exclude_from_history = true;
  // The marker lets the next snapshot recognise these contents as the user's own and save them
  // despite the password hint.
  contents.restored_marker = true;
  for (const auto& [flavour, text] : snapshot.items)
    (flavour == ClipboardFlavour::PlainText ? contents.text : contents.html) = text;
  return contents;
}

void restore(ClipboardSession& clip, const ClipboardSnapshot& snapshot, bool stored) {
  if (auto skip = decide(clip, snapshot, stored)) {
    log::info(kDeliveryLog, "[dictation] clipboard not restored: {}", to_string(*skip));
    return;
  }
  clip.sleep(kGrace);
  // The check in `decide` is older than the grace by now; this second one catches a copy made
  // during the sleep.
  if (clipboard_moved_on(clip)) {
    log::info(kDeliveryLog, "[dictation] clipboard not restored: changed during the grace");
    return;
  }
  if (auto written = clip.clipboard->write(restored_contents(snapshot)); !written) {
    log::warn(kDeliveryLog, "[dictation] clipboard restore failed: {}", written.error().message);
    return;
  }
  log::info(kDeliveryLog, "[dictation] clipboard restored after the paste landed");
}

} // namespace

std::string_view to_string(RestoreSkip skip) {
  switch (skip) {
  case RestoreSkip::NothingToRestore: return "NothingToRestore";
  case RestoreSkip::SnapshotWasOurs: return "SnapshotWasOurs";
  case RestoreSkip::NotConsumed: return "NotConsumed";
  case RestoreSkip::RenderPrecededKeystroke: return "RenderPrecededKeystroke";
  case RestoreSkip::NotPersisted: return "NotPersisted";
  case RestoreSkip::ClipboardChanged: return "ClipboardChanged";
  }
  return "NothingToRestore";
}

void restore_user_clipboard(ClipboardSession& clip, bool stored) {
  // Emptying the session's snapshot before use means a second call cannot put the same contents
  // back again.
  if (auto snapshot = std::exchange(clip.snapshot, std::nullopt)) restore(clip, *snapshot, stored);
  // The plan ends here whatever its outcome.
  close_promise(clip);
  clip.keystroke_at.reset();
}

} // namespace vorma::app::dictation
