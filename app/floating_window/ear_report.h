// The assistant's ear window follows the width its page asks for: the page
// reports what it wants, when its drawing has settled and when it anchors a
// fit; `apply_ear_report` applies one report on the UI thread. The window
// steps themselves (fit, shrink, settle) belong to the assistant window.
//
//   EarState ear;                                   // one per process
//   apply_ear_report(app, ear, EarWants{.seq = 5, .width = 212}, steps);
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorma::shell {
class Window;
}
namespace vorma::app {
class AppHandle;
}

namespace vorma::app::floating_window {

inline constexpr std::string_view kEarLabel = "agent-ear";

// A fit of the ear window to a width, waiting for the page to anchor it.
struct EarFit {
  std::uint64_t seq = 0;
  double width = 0;
  std::optional<std::string> anchor; // none while the fit is still to be applied
  bool operator==(const EarFit&) const = default;
};

// What the ear's reports have told so far; read and changed under `mutex`.
struct EarState {
  std::mutex mutex;
  bool placed = false; // the ear window has its place on screen
  std::optional<EarFit> pending_fit;
  std::optional<std::uint64_t> highest_wants;
  std::uint64_t highest_settled = 0;
};

// "wants" (seq, width), "settled" (seq), "anchoring" (anchor).
struct EarWants {
  std::uint64_t seq = 0;
  double width = 0;
};
struct EarSettled {
  std::uint64_t seq = 0;
};
struct EarAnchoring {
  std::string anchor;
};
using EarReport = std::variant<EarWants, EarSettled, EarAnchoring>;

// The assistant window's steps on the ear window, called with the state's
// lock held (they may change `state`, never lock it).
class EarWindowSteps {
public:
  virtual ~EarWindowSteps() = default;
  virtual void fit_width(shell::Window& ear, EarState& state, std::uint64_t seq, double width) = 0;
  virtual void shrink_to_fit(shell::Window& ear, EarState& state) = 0;
  virtual void mark_settled(shell::Window& ear, EarState& state) = 0;
};

// On the UI thread. A report for an ear window that does not exist is dropped.
void apply_ear_report(AppHandle& app, EarState& state, const EarReport& report,
                      EarWindowSteps& steps);

} // namespace vorma::app::floating_window
