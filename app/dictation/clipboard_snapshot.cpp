/*
 * Reads the user's clipboard into a snapshot under one shared deadline, and gives up as a whole
 * rather than keep part of it. The offered targets are listed first and decide whether the
 * contents may be read at all; after that plain text and markup are read in turn. The sequence
 * number is taken before the first request and compared at the end, so the items are known to
 * belong to one state of the clipboard. An empty item list tells the restore that there is nothing
 * to put back.
 */
#include "app/dictation/clipboard_snapshot.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/dictation/internal/clipboard_writes.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::dictation {

namespace {

using Targets = std::vector<std::string>;

bool offers(const Targets& targets, std::string_view target) {
  return std::ranges::find(targets, target) != targets.end();
}

std::string up_to_nul(std::string bytes) {
  // Text stops at the first NUL, so `d\0junk` is saved as `d`.
  if (const auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
  return bytes;
}

// Contents its owner keeps out of clipboard history. Unreadable counts as
// concealed: a password must not be saved on a guess.
bool is_concealed(ClipboardSession& clip, const Targets& targets, Clock::time_point deadline) {
  // Without the hint target nothing is read, which spares the budget for the text itself.
  if (!offers(targets, input::kPasswordHintTarget)) return false;
  auto hint = clip.clipboard->read(input::kPasswordHintTarget, deadline);
  // A hint with another value, such as `public`, does not hide the contents.
  return !hint || (*hint && **hint == input::kPasswordHintSecret);
}

bool is_file_transfer(const Targets& targets) {
  return offers(targets, input::kUriListTarget) || offers(targets, input::kGnomeCopiedFilesTarget);
}

// The first of `candidates` that the owner offers, if any.
std::optional<std::string_view> offered(const Targets& targets,
                                        std::initializer_list<std::string_view> candidates) {
  // The order of `candidates` is the preference; the order in which the owner lists its targets
  // plays no part.
  for (std::string_view candidate : candidates)
    if (offers(targets, candidate)) return candidate;
  return std::nullopt;
}

// Skipped leaves out one flavour and lets the next be read; Abandoned throws away the whole
// snapshot.
enum class Read { Kept, Skipped, Abandoned };

Read read_flavour(ClipboardSession& clip, ClipboardFlavour flavour, std::string_view target,
                  Clock::time_point deadline, ClipboardSnapshot& snapshot) {
  const auto started = clip.now();
  // The budget is checked before a read, not after it. With 150 ms, a read that starts at 0 and
  // ends at 200 is kept with a warning, but the next one is not started and abandons everything.
  if (started > deadline) {
    log::info(kDeliveryLog, "[dictation] clipboard snapshot hit its deadline; restore abandoned");
    return Read::Abandoned;
  }
  auto bytes = clip.clipboard->read(target, deadline);
  const auto ended = clip.now();
  // Two layers of result: a failed read ends the snapshot, while a read that succeeds without data
  // merely skips the flavour below.
  if (!bytes) {
    log::info(kDeliveryLog, "[dictation] clipboard busy; nothing snapshotted");
    return Read::Abandoned;
  }
  if (ended > deadline)
    log::warn(kDeliveryLog, "[dictation] clipboard snapshot over budget: flavour={} read_ms={}",
              to_string(flavour),
              std::chrono::duration_cast<std::chrono::milliseconds>(ended - started).count());
  if (!*bytes) return Read::Skipped;
  std::string text = up_to_nul(std::move(**bytes));
  if (flavour == ClipboardFlavour::PlainText) {
    // Plain text survives a repair, so bad bytes are replaced; damaged markup is dropped instead.
    if (!is_valid_utf8(text)) text = to_valid_utf8(text);
  } else if (!is_valid_utf8(text)) {
    return Read::Skipped;
  }
  // Checked after the cut at NUL, so text that starts with a NUL is skipped as well.
  if (text.empty()) return Read::Skipped;
  snapshot.items.emplace_back(flavour, std::move(text));
  return Read::Kept;
}

// The saved items of what the owner offers; empty when nothing is to be saved.
ClipboardSnapshot read_items(ClipboardSession& clip, const Targets& targets,
                             Clock::time_point deadline) {
  ClipboardSnapshot snapshot;
  // Contents dictation itself put back carry the password hint too; they are
  // the user's own and are saved.
  if (!offers(targets, input::kRestoredMarkerTarget)) {
    if (is_concealed(clip, targets, deadline)) {
      log::info(kDeliveryLog, "[dictation] clipboard is concealed; not snapshotted");
      return snapshot;
    }
    if (is_file_transfer(targets)) {
      log::info(kDeliveryLog, "[dictation] clipboard is a file transfer; not snapshotted");
      return snapshot;
    }
  }
  // Plain text comes first, so it gets the budget before the markup does.
  const std::pair<ClipboardFlavour, std::optional<std::string_view>> flavours[] = {
      {ClipboardFlavour::PlainText,
       offered(targets, {input::kUtf8TextTarget, input::kPlainTextTarget})},
      {ClipboardFlavour::Html, offered(targets, {input::kHtmlTarget})},
  };
  for (const auto& [flavour, target] : flavours) {
    if (!target) continue;
    if (read_flavour(clip, flavour, *target, deadline, snapshot) == Read::Abandoned) {
      // Text already kept goes too; otherwise a restore would bring back the plain text without
      // its markup.
      snapshot.items.clear();
      return snapshot;
    }
  }
  return snapshot;
}

} // namespace

ClipboardSnapshot take_clipboard_snapshot(ClipboardSession& clip) {
  const auto deadline = clip.now() + kSnapshotBudget;
  // Has to precede the `targets` call: a change between the two would otherwise go unnoticed.
  const std::uint32_t before = clip.clipboard->sequence_number();
  auto targets = clip.clipboard->targets(deadline);
  if (!targets) {
    log::info(kDeliveryLog, "[dictation] clipboard busy; nothing snapshotted");
    return ClipboardSnapshot{.items = {}, .sequence = before};
  }
  ClipboardSnapshot snapshot = read_items(clip, *targets, deadline);
  snapshot.sequence = before;
  // Items read around a change may mix two owners' contents, so they are dropped. The snapshot
  // still carries the earlier number.
  if (clip.clipboard->sequence_number() != before) {
    log::info(kDeliveryLog,
              "[dictation] clipboard changed while snapshotting; nothing to put back");
    snapshot.items.clear();
  }
  return snapshot;
}

} // namespace vorma::app::dictation
