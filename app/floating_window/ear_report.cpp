#include "app/floating_window/ear_report.h"

#include <algorithm>

#include "app/floating_window/floating_window.h"
#include "platform/shell/shell.h"

namespace vorma::app::floating_window {
namespace {

void apply_wants(shell::Window& ear, EarState& state, const EarWants& wants,
                 EarWindowSteps& steps) {
  // Reports may overtake each other; an older width never undoes a newer one.
  if (state.highest_wants && wants.seq < *state.highest_wants) return;
  state.highest_wants = wants.seq;
  if (state.placed && !state.pending_fit) {
    steps.fit_width(ear, state, wants.seq, wants.width);
    return;
  }
  // Applied later; a fit already waiting keeps its anchor and takes the newer width.
  EarFit later{wants.seq, wants.width, std::nullopt};
  if (state.pending_fit) later.anchor = state.pending_fit->anchor;
  state.pending_fit = std::move(later);
}

} // namespace

void apply_ear_report(AppHandle& app, EarState& state, const EarReport& report,
                      EarWindowSteps& steps) {
  auto ear = find_window_by_label(app, kEarLabel);
  if (!ear) return;
  std::lock_guard lock(state.mutex);
  if (const auto* wants = std::get_if<EarWants>(&report)) {
    apply_wants(*ear, state, *wants, steps);
  } else if (const auto* settled = std::get_if<EarSettled>(&report)) {
    state.highest_settled = std::max(state.highest_settled, settled->seq);
    if (state.placed && !state.pending_fit) steps.shrink_to_fit(*ear, state);
  } else if (const auto* anchoring = std::get_if<EarAnchoring>(&report)) {
    if (state.pending_fit && state.pending_fit->anchor == anchoring->anchor)
      steps.mark_settled(*ear, state);
  }
}

} // namespace vorma::app::floating_window
