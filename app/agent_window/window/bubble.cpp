/*
 * Drives the bubble window and what the ear shows in its place. A turn update enters at
 * bubble_to_front, which either queues show_bubble on the UI thread or stores a notice for the
 * ear. show_bubble places the window, shows it, then settles its order against the ear.
 * BubbleState is shared by these paths: its flags are atomic, while the announced turns, the
 * notice and the height each have a mutex. Window failures are logged and not returned to the
 * caller.
 */
#include "app/agent_window/window/bubble.h"

#include <chrono>
#include <utility>

#include "app/agent_window/host/events.h"
#include "app/agent_window/look.h"
#include "app/agent_window/turn/record.h"
#include "app/agent_window/window/parts.h"
#include "app/floating_window/floating_window.h"
#include "app/frame/app_handle.h"
#include "platform/shell/shell.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kBubbleTarget = "agent_window::window::bubble";
constexpr std::string_view kFrameTarget = "agent_window::window::bubble::frame";
constexpr std::string_view kPanelTarget = "agent_window::window::panel";
constexpr std::string_view kStackTarget = "agent_window::window::stack";
// Long enough for a show that was already on its way to land.
constexpr std::chrono::milliseconds kSettle{500};

bool finished(TurnStatus status) {
  return status == TurnStatus::Answered || status == TurnStatus::Silent ||
         status == TurnStatus::Failed || status == TurnStatus::Stopped;
}

// What the ear says about a turn that finished unseen; none for one it keeps quiet about.
std::optional<EarNotice> unseen_notice(const AgentTurn& turn) {
  // A wrap turn has its own notice when answered (kind 4 instead of 0) and none when silent. A
  // stopped turn falls to the default and leaves none. A failure without a cause reads like a
  // silent turn, kind 1; with one, "notInstalled" gives kind 2 and any other cause kind 3, both
  // naming the program.
  const bool wrap = turn.kind == TurnKind::Wrap;
  switch (turn.status) {
  case TurnStatus::Answered: return EarNotice{wrap ? 4u : 0u, std::nullopt};
  case TurnStatus::Silent:
    if (wrap) return std::nullopt;
    return EarNotice{1, std::nullopt};
  case TurnStatus::Failed:
    if (!turn.cause) return EarNotice{1, std::nullopt};
    return EarNotice{turn.cause->kind == "notInstalled" ? 2u : 3u, turn.cause->program};
  default: return std::nullopt;
  }
}

Rect rect_of(const shell::Frame& frame) {
  return {static_cast<double>(frame.x), static_cast<double>(frame.y),
          static_cast<double>(frame.width), static_cast<double>(frame.height)};
}

void queue_ear_over_bubble(AppHandle& app, const std::shared_ptr<shell::Window>& ear,
                           const std::shared_ptr<shell::Window>& bubble, bool overlaps) {
  if (!overlaps) return; // apart, their order does not matter
  // The task holds its own references to both windows, so they outlive the wait in the queue.
  auto posted = app.shell().post_ui_task([ear, bubble] { order_ear_over_bubble(*ear, *bubble); });
  if (!posted)
    log::error(kStackTarget, "Failed to order the assistant's ear and bubble: {}",
               posted.error().message);
}

} // namespace

void bubble_to_front(AppHandle& app, WindowParts& parts, const AgentTurn& turn, bool bring_up) {
  BubbleState& bubble = *parts.bubble;
  std::optional<EarNotice> notice;
  {
    std::unique_lock lock(bubble.announced_mutex);
    const bool shown = bubble.shown;
    const bool announced = bubble.announced.contains(turn.id);
    // Forgetting a finished turn lets a later round with the same id bring the bubble up again,
    // and keeps the set from growing with every turn. It happens before the returns below, so it
    // holds for a turn that finished in view too.
    if (finished(turn.status)) bubble.announced.erase(turn.id);
    if (turn.status == TurnStatus::Queued || turn.status == TurnStatus::Working) {
      // A turn without the mark isn't recorded, so a later update of it that carries the mark can
      // still bring the bubble up.
      if (!bring_up || announced) return;
      bubble.announced.insert(turn.id);
      // Released before the show is queued, so announced_mutex isn't held while the UI task is
      // posted.
      lock.unlock();
      bubble.up = true;
      queue_show_bubble(app, parts, /*focus=*/false);
      return;
    }
    // The bubble is in view, so the ear needs no notice of this turn.
    if (shown) return;
    notice = unseen_notice(turn);
  }
  // A turn with nothing to tell leaves an earlier notice as it was.
  if (!notice) return;
  {
    std::lock_guard lock(bubble.notice_mutex);
    bubble.notice = std::move(notice);
  }
  // Raised after the notice is stored, so whoever sees the flag finds the new notice behind it.
  bubble.notice_pending = true;
  refresh_ear_look(app);
}

void show_bubble(AppHandle& app, WindowParts& parts, bool focus) {
  auto ear = floating_window::find_window_by_label(app, kEarLabel);
  auto bubble = floating_window::find_window_by_label(app, kBubbleLabel);
  if (!ear || !bubble) return;
  // The bubble only comes up beside an ear that is on screen.
  if (auto visible = ear->is_visible(); !visible || !*visible) return;
  // Placed before it is shown, so it doesn't appear at its old spot first. If the placement gives
  // up, the bubble is still shown where it was.
  place_bubble(app, parts, ear, bubble);
  if (auto shown = bubble->show(); !shown) {
    log::error(kBubbleTarget, "Failed to show the assistant's bubble: {}", shown.error().message);
    return;
  }
  // Set once the show has succeeded: on failure `shown` stays as it was and a pending notice is
  // kept for the ear.
  parts.bubble->shown = true;
  // Lowers the flag alone; the stored notice stays until another replaces it.
  parts.bubble->notice_pending = false;
  if (focus) {
    if (auto focused = bubble->set_focus(); !focused)
      log::error(kPanelTarget, "{}: failed to focus: {}", bubble->label(), focused.error().message);
    if (auto sent = try_emit_to_bubble(app, "agent:focus", nullptr); !sent)
      log::error(kBubbleTarget, "Failed to emit {}: {}", "agent:focus", sent.error().message);
  }
  // place_bubble has already queued an ordering, but one that runs while the bubble is hidden does
  // nothing. This one follows the show.
  restack_ear_and_bubble(app, parts);
  refresh_ear_look(app);
}

void queue_show_bubble(AppHandle& app, WindowParts& parts, bool focus) {
  // The task outlives this call, so it takes a copy of `parts`. BubbleState has mutexes and can't
  // be copied; the copy reaches the same state through its pointer.
  auto posted = app.shell().post_ui_task(
      [&app, parts = parts, focus]() mutable { show_bubble(app, parts, focus); });
  if (!posted)
    log::error(kBubbleTarget, "Failed to queue the assistant's bubble: {}", posted.error().message);
}

void place_bubble(AppHandle& app, WindowParts& parts, const std::shared_ptr<shell::Window>& ear,
                  const std::shared_ptr<shell::Window>& bubble) {
  BubblePlacement placement;
  {
    // Held across the whole placement: a new content height waits for it.
    std::lock_guard height_lock(parts.bubble->height_mutex);
    const auto frame = ear->outer_frame();
    if (!frame) return;
    const std::vector<shell::Monitor> monitors = app.shell().monitors();
    const auto monitor = monitor_under(*frame, monitors);
    if (!monitor) return;
    std::optional<EarSide> side;
    {
      // Taken inside height_mutex and held for this one read. Code that needs both locks must take
      // them in the same order, or the two can deadlock.
      std::lock_guard ear_lock(parts.ear->mutex);
      side = parts.ear->applied_side;
    }
    const double scale = ear->scale_factor().value_or(1.0);
    // Takes the ear's frame and the work area of the monitor under it. For an ear whose top is at
    // 1004, a bubble 240 high opening upwards gets its top at 1004 - 240 = 764. The ear's applied
    // side may be empty, and an unreadable scale counts as 1.0.
    placement = place_beside_ear(rect_of(*frame), rect_of(monitors[*monitor].work_area), scale,
                                 side, parts.bubble->wanted_height);
    const Rect& at = placement.frame;
    // Position and size are set independently: if one fails, the other is still tried, and the
    // page still hears the placement.
    if (auto moved = bubble->set_position(physical_position(at.x), physical_position(at.y)); !moved)
      log::error(kFrameTarget, "Failed to place the assistant's bubble: {}", moved.error().message);
    if (auto sized = bubble->set_size(physical_length(at.width), physical_length(at.height));
        !sized)
      log::error(kFrameTarget, "Failed to size the assistant's bubble: {}", sized.error().message);
  }
  // Remembered so that restack_ear_and_bubble can act later without working out the placement
  // again.
  parts.bubble->overlaps_ear = placement.overlaps_ear;
  queue_ear_over_bubble(app, ear, bubble, placement.overlaps_ear);
  emit_text_to_bubble(app, "agent:placement",
                      write_placement(placement.opens_up, placement.beside));
}

void hide_bubble(AppHandle& app, WindowParts& parts) {
  // Both flags drop before the window is looked up or the hide is queued, so a turn that finishes
  // in the meantime already counts as unseen.
  parts.bubble->shown = false;
  parts.bubble->overlaps_ear = false;
  auto bubble = floating_window::find_window_by_label(app, kBubbleLabel);
  if (!bubble) return;
  auto posted =
      app.shell().post_ui_task([bubble] { floating_window::hide_floating_window(*bubble); });
  if (!posted)
    log::error(kBubbleTarget, "Failed to hide the assistant's bubble: {}",
               fmt::format("Failed to dispatch to main thread: {}", posted.error().message));
}

void start_second_hide(AppHandle& app, WindowParts& parts) {
  auto started = start_timed_step(
      app, parts.bubble->timing, "agent-bubble-settle", [&app, parts = parts]() mutable {
        parts.bubble->timing.sleeper->sleep_for(kSettle);
        auto posted = app.shell().post_ui_task([&app, parts]() mutable {
          // Tested on the UI thread after the wait, not when the step starts. An ear that shows
          // 300 ms into the 500 ms therefore still cancels this hide.
          if (!parts.bubble->keep) hide_bubble(app, parts);
        });
        if (!posted)
          log::error(kBubbleTarget, "Failed to queue the bubble's second hide: {}",
                     posted.error().message);
      });
  if (!started)
    log::error(kBubbleTarget, "Failed to start the bubble's second hide: {}",
               started.error().message);
}

void store_bubble_height(AppHandle& app, WindowParts& parts, double height) {
  {
    // The lock ends with this block. place_bubble takes the same mutex, so holding it across the
    // post would deadlock if the task ran at once on this thread.
    std::lock_guard lock(parts.bubble->height_mutex);
    parts.bubble->wanted_height = height;
  }
  // While hidden the height is just kept; the next show_bubble places the window with it.
  if (!parts.bubble->shown) return;
  auto posted = app.shell().post_ui_task([&app, parts = parts]() mutable {
    auto ear = floating_window::find_window_by_label(app, kEarLabel);
    auto bubble = floating_window::find_window_by_label(app, kBubbleLabel);
    if (ear && bubble) place_bubble(app, parts, ear, bubble);
  });
  if (!posted)
    log::error(kBubbleTarget, "Failed to queue the assistant's bubble: {}", posted.error().message);
}

void restack_ear_and_bubble(AppHandle& app, WindowParts& parts) {
  auto ear = floating_window::find_window_by_label(app, kEarLabel);
  auto bubble = floating_window::find_window_by_label(app, kBubbleLabel);
  // Uses the overlap found by the last placement; hide_bubble clears it, so a hidden bubble queues
  // nothing here.
  if (ear && bubble) queue_ear_over_bubble(app, ear, bubble, parts.bubble->overlaps_ear);
}

void order_ear_over_bubble(shell::Window& ear, shell::Window& bubble) {
  const auto ear_visible = ear.is_visible();
  const auto bubble_visible = bubble.is_visible();
  // A visibility that can't be read counts as hidden, and the order is left alone.
  if (!ear_visible || !*ear_visible || !bubble_visible || !*bubble_visible) return;
  if (auto stacked = bubble.stack_below(ear); !stacked)
    log::error(kStackTarget, "Failed to order the assistant's ear over its bubble: {}",
               stacked.error().message);
}

void apply_window_float(AppHandle& app, WindowParts& parts, bool on_top) {
  // Stored even if a window is missing or refuses the change; neither case keeps the loop from the
  // other window.
  parts.bubble->on_top = on_top;
  for (std::string_view label : {kEarLabel, kBubbleLabel}) {
    auto window = floating_window::find_window_by_label(app, label);
    if (!window) continue;
    if (auto set = window->set_always_on_top(on_top); !set)
      log::error(kStackTarget, "Failed to set {} window float: {}", label, set.error().message);
  }
}

std::string write_placement(bool opens_up, std::optional<EarSide> beside) {
  OrderedJson payload = OrderedJson::object();
  payload["opens"] = opens_up ? "up" : "down";
  // Written as an explicit null when the bubble isn't beside the ear, so the page finds both keys
  // in each payload.
  payload["beside"] = beside ? OrderedJson(side_name(*beside)) : OrderedJson(nullptr);
  return payload.dump();
}

} // namespace vorma::app::agent_window
