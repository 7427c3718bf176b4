// The bubble window beside the ear: brought up for a turn, placed above,
// below or beside the ear as the screen leaves room, kept under the ear where
// they overlap, hidden (twice when needed), and the ear's notice of a turn
// that finished unseen.
//
//   bubble_to_front(app, parts, turn, /*bring_up=*/true);   // every turn update
//   show_bubble(app, parts, /*focus=*/true);                // on the UI thread
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/agent_window/window/geometry.h"
#include "app/agent_window/window/timing.h"

namespace vorma::shell {
class Window;
}
namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct AgentTurn;
struct WindowParts;

// What the ear shows about a turn that finished while the bubble was not
// shown (kinds 0 to 4), or a switch offered meanwhile (kind 5).
struct EarNotice {
  std::uint64_t kind = 0;
  std::optional<std::string> text; // kinds 2 and 3: the agent program
  bool operator==(const EarNotice&) const = default;
};

struct BubbleState {
  std::mutex announced_mutex;
  std::set<std::string> announced; // turns the bubble was brought up for

  std::mutex notice_mutex;
  std::optional<EarNotice> notice;
  std::atomic<bool> notice_pending{false};

  std::mutex height_mutex; // held across a placement
  double wanted_height = 0;

  std::atomic<bool> shown{false};
  std::atomic<bool> overlaps_ear{false};
  // Brought up and not yet left (a turn or a switch offer).
  std::atomic<bool> up{false};
  // Raised when the ear shows again: the bubble's second hide is skipped.
  std::atomic<bool> keep{false};
  std::atomic<bool> on_top{true};

  WindowTiming timing; // the second hide's wait and thread
};

// For every turn update: brings the bubble up for a turn marked to (once per
// turn), or leaves the ear a notice for one that finished unseen.
void bubble_to_front(AppHandle& app, WindowParts& parts, const AgentTurn& turn, bool bring_up);
// UI thread: shows the bubble beside a visible ear; with focus it takes the
// keyboard focus and the page hears "agent:focus".
void show_bubble(AppHandle& app, WindowParts& parts, bool focus);
// Queues showing the bubble on the UI thread.
void queue_show_bubble(AppHandle& app, WindowParts& parts, bool focus);
void hide_bubble(AppHandle& app, WindowParts& parts);
// Hides the bubble once more 500 ms later unless the ear showed meanwhile
// (the caller lowers `keep` before the first hide).
void start_second_hide(AppHandle& app, WindowParts& parts);
// Stores the page's content height and, while shown, places the bubble again.
void store_bubble_height(AppHandle& app, WindowParts& parts, double height);
// Re-applies the ear over the bubble where they overlap.
void restack_ear_and_bubble(AppHandle& app, WindowParts& parts);
// Sets always-on-top of both windows.
void apply_window_float(AppHandle& app, WindowParts& parts, bool on_top);

// UI thread: sizes and moves the bubble beside the ear, keeps the ear over it
// where they overlap, and tells the page which way it opens
// ("agent:placement"). Nothing happens without the ear's frame or monitor.
void place_bubble(AppHandle& app, WindowParts& parts, const std::shared_ptr<shell::Window>& ear,
                  const std::shared_ptr<shell::Window>& bubble);
// UI thread: puts the bubble directly behind the ear when both are visible.
void order_ear_over_bubble(shell::Window& ear, shell::Window& bubble);
// The "agent:placement" payload: {"opens": "up"|"down", "beside": null|"left"|"right"}.
std::string write_placement(bool opens_up, std::optional<EarSide> beside);

} // namespace vorma::app::agent_window
