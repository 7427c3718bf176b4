/*
 * Takes a dictation from its last recognised words to a hidden panel, in one blocking pass. The
 * order matters because later steps use earlier outcomes: whether the keystroke went out decides
 * the stored target and the announced destination, and whether the row was saved is passed to the
 * clipboard restore. Effects go through the session host, and panel calls carry the epoch so that
 * an overtaken dictation leaves a newer one alone.
 */
#include "app/dictation/dictation_finish.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "app/dictation/dictation_store.h"
#include "app/dictation/replacements.h"
#include "app/dictation/target_app.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kTarget = "vorma_app::dictation";
// The least time between the committed event and the hiding of the panel after a Finish.
constexpr std::chrono::milliseconds kCommittedHold{750};

// Empty text counts as blank. The cast is needed because isspace is undefined for negative values,
// which UTF-8 bytes can be where char is signed.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// Closes the clipboard promise however the finishing ends.
struct ClipboardGuard {
  internal::SessionHost& host;
  ~ClipboardGuard() { host.end_clipboard(); }
};

// refined_with stays empty whenever the text is the untouched source, and is set once a clean-up
// answered, even with identical text.
struct Cleaned {
  std::string text;
  std::optional<std::string> refined_with;
};

// The clean-up of step three: the cleaned text with its profile's name, or
// the source text.
Cleaned clean_up(internal::SessionHost& host, FinishInputs& in, const std::string& source,
                 const EffectiveDictationSettings& effective, const PanelChoices& choices) {
  if (in.end.kind == SessionEnd::Kind::Ended || choices.variant == DictationVariant::AsSpoken)
    return {source, std::nullopt};
  const auto& profiles = in.settings->llm.profiles;
  // With no profile id set, or one that is no longer in the list, the search reaches the end and
  // the source text is kept.
  auto profile = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) {
    return effective.cleanup_profile_id && p.id == *effective.cleanup_profile_id;
  });
  if (profile == profiles.end()) return {source, std::nullopt};
  // Only the built-in profile gives way to a live recording; other profiles carry on.
  if (profile->id == settings::builtin_llm_profile().id && host.capture_is_live()) {
    log::info(kTarget, "[dictation] a recording is live, keeping the source text");
    return {source, std::nullopt};
  }
  // Sent after every early return, so the panel shows cleaning only when a request really follows.
  host.emit_if_current(in.epoch, DictationEvent::cleaning());
  auto cleaned = host.run_cleanup(CleanupRequest{
      .system_prompt = cleanup_prompt_from_body(effective.cleanup_prompt),
      .text = source,
      .profile = *profile,
      .reason = CleanupReason::Delivery,
  });
  if (!cleaned) return {source, std::nullopt};
  return {std::move(*cleaned), profile->name};
}

} // namespace

// Charges the time since the previous mark, or since construction, to this phase; marks at 12 ms
// and 13 ms give 12 and 1.
void PhaseTimer::mark(std::string_view phase) {
  const auto now = clock_.now();
  phases_.push_back(fmt::format("{} {}ms", phase, elapsed_ms(last_, now)));
  last_ = now;
}

// The total ends at the last mark, not at the moment of the call.
std::string PhaseTimer::timing_line() const {
  return fmt::format("[dictation][timing] commit +{}ms ({})", elapsed_ms(start_, last_),
                     fmt::join(phases_, ", "));
}

void finish_dictation(internal::SessionHost& host, FinishInputs& in) {
  // Declared first so that the promise is also closed on the early return for blank text.
  ClipboardGuard clipboard{host};
  const bool finish = in.end.kind == SessionEnd::Kind::Finish;

  // 1. The last utterance and every correction still out.
  in.recognizer.flush();
  if (finish && !is_blank(in.recognizer.settled())) {
    host.play_chime(Chime::Stop);
    if (in.recognizer.pending()) host.emit_if_current(in.epoch, DictationEvent::finalizing());
  }
  // The batch thread answers every region; its end closes the channel.
  while (in.recognizer.pending()) {
    auto result = in.results.recv();
    // A closed channel can bring no more corrections, so the text gathered so far is used.
    if (!result) break;
    in.recognizer.merge(std::move(*result));
  }
  const std::string source = in.recognizer.final_text();
  log::info(kTarget, "[dictation] session final ({} chars)", source.size());
  if (is_blank(source)) {
    host.hide_panel_if_current(in.epoch);
    return;
  }

  // 2. From here each phase is timed.
  PhaseTimer phases(host);
  const auto& target = in.end.target;
  const EffectiveDictationSettings effective =
      host.resolve_settings(*in.settings, target ? &target->app_id : nullptr);
  const PanelChoices choices = host.choose(effective, in.variant_choice, in.destination_choice,
                                           in.settings->dictation_panel_mode);

  // 3. Clean-up, 4. replacements.
  Cleaned cleaned = clean_up(host, in, source, effective, choices);
  phases.mark("cleanup");
  // Replacements run on the clean-up's result, so they have the last word, and they apply to
  // uncleaned text too.
  const std::string delivered =
      apply_replacements(cleaned.text, in.settings->dictation_replacements);

  // 5. Delivery.
  const bool paste = finish && choices.destination == DictationDestination::App && target;
  // A snapshot is taken only together with a paste; otherwise the clipboard is where the user
  // finds the text, and restoring would remove it.
  const DeliveryRequest request{
      .text = delivered,
      .target = target,
      .paste = paste,
      .snapshot = paste && in.settings->dictation_restore_clipboard,
  };
  const DeliveryOutcome outcome =
      host.deliver(request, [&phases](std::string_view phase) { phases.mark(phase); });
  // From here on what happened counts, not what was asked: a paste without its keystroke is stored
  // without a target and announced as clipboard.
  const bool pasted = outcome.keystroke_sent;
  std::optional<std::string> target_name;
  if (pasted && target) target_name = target->name;

  // 6. Persist.
  const NewDictation row =
      make_new_dictation(source, delivered, in.active_duration, target_name, cleaned.refined_with);
  auto stored = host.store(row);
  // A failed store was logged where it failed.
  if (stored) host.prune();
  phases.mark("persist");

  // 7. Tell the panel.
  host.emit_if_current(in.epoch, DictationEvent::committed(delivered,
                                                           pasted ? DictationDestination::App
                                                                  : DictationDestination::Clipboard,
                                                           target_name));
  const auto committed_at = host.now();
  phases.mark("emit");
  log::info(kTarget, "{}", phases.timing_line());

  // 8. The user's clipboard back, 9. the panel away.
  if (request.snapshot) host.restore_clipboard(stored.has_value());
  // Time already spent since the event counts: after 200 ms, 550 ms remain. Rounding up keeps a
  // fraction of a millisecond from cutting the hold short.
  if (finish) {
    const auto shown = host.now() - committed_at;
    if (shown < kCommittedHold)
      host.sleep(std::chrono::ceil<std::chrono::milliseconds>(kCommittedHold - shown));
  }
  host.hide_panel_if_current(in.epoch);
}

} // namespace vorma::app::dictation
