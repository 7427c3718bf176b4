/*
 * Finds which card window lies under the mouse pointer and tells the windows when that changes.
 * The poller thread sleeps, asks for the slots in use and posts hover_tick to the UI thread, which
 * reads the pointer, tests the windows and sends the changes. The poller ends when no slot is in
 * use, on destruction, or after too many refused posts in a row; start_hover_poller must then be
 * called for the next card. hover_mutex_ guards the hovered slot, which both threads write, and
 * thread_mutex_ guards the thread handle.
 */
#include "app/notifications/hover_tracker.h"

#include <utility>

#include "app/database/invalidation.h"
#include "app/floating_window/floating_window.h"
#include "app/frame/app_handle.h"
#include "app/notifications/card_placement.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

class ShellPointer final : public PointerSource {
public:
  Result<shell::ScreenPoint> pointer_position(AppHandle& app) override {
    return app.shell().pointer_position();
  }
};

// Clears the tick-pending flag however the tick ends.
struct TickDone {
  std::atomic<bool>& pending;
  ~TickDone() { pending.store(false); }
};

void emit_hover(AppHandle& app, int slot, bool hovered) {
  log::debug(kHoverLogTarget, "hover: {} slot {}", hovered ? "enter" : "leave", slot);
  OrderedJson payload = OrderedJson::object();
  payload["slot"] = slot;
  payload["hovered"] = hovered;
  // A lost hover event is made good by the next change.
  (void)database::emit_to_windows(app, "notification:hover", payload);
}

} // namespace

std::shared_ptr<PointerSource> shell_pointer_source() { return std::make_shared<ShellPointer>(); }

HoverTracker::HoverTracker(SlotsInUse slots, CurrentSide side, HoverOptions options)
    : slots_(std::move(slots)), side_(std::move(side)), options_(std::move(options)) {}

HoverTracker::~HoverTracker() {
  // Set before the join, because the poller checks it after each sleep. Joining first would wait
  // for as long as a card is up.
  stopping_.store(true);
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable()) (void)thread_.join();
}

void HoverTracker::start_hover_poller(AppHandle& app) {
  // The exchange checks and claims in one step, so of two cards arriving together only one goes on
  // to spawn a thread.
  if (running_.exchange(true)) return;
  std::lock_guard lock(thread_mutex_);
  // A poller that stopped has cleared the flag and is about to end.
  if (thread_.joinable()) (void)thread_.join();
  auto spawned = NamedThread::spawn("notify-hover", [this, &app] { poller_body(app); });
  if (!spawned) {
    // Gives the claim back; otherwise every later start would return early and hovering would stay
    // untracked.
    running_.store(false);
    log::warn(kHoverLogTarget, "Notification hover tracking not started: {}",
              spawned.error().message);
    return;
  }
  thread_ = std::move(*spawned);
}

void HoverTracker::poller_body(AppHandle& app) {
  for (;;) {
    const bool idle = poll(app);
    {
      std::lock_guard lock(hover_mutex_);
      // The hover is dropped here without a leave event.
      hovering_ = false;
    }
    // Cleared before the slots are read again. A card that took its slot before that read is seen
    // below, and one that comes later finds the flag false and starts a poller itself. In the
    // other order a card could fall between the two.
    running_.store(false);
    if (!idle || stopping_.load()) return;
    // A card that arrived while the poller was stopping keeps it going.
    if (slots_().empty()) return;
    if (running_.exchange(true)) return; // another start owns the poller now
  }
}

bool HoverTracker::poll(AppHandle& app) {
  int refused = 0;
  for (;;) {
    // Sleeping first also paces the retries: 40 refused posts at 50 ms each give up after about
    // two seconds.
    options_.sleeper->sleep_for(kHoverInterval);
    if (stopping_.load()) return false;
    std::vector<int> slots = slots_();
    if (slots.empty()) return true;
    // A slow UI thread gets no second tick behind the first.
    if (tick_pending_.exchange(true)) continue;
    auto posted = app.shell().post_ui_task(
        [this, &app, slots = std::move(slots)] { hover_tick(app, slots); });
    if (posted) {
      refused = 0;
      continue;
    }
    // A refused task never runs, so no TickDone clears the flag. Left set, it would make every
    // later round skip its post, and the refusals would no longer be counted.
    tick_pending_.store(false);
    if (++refused >= kMaxRefusedTicks) return false;
  }
}

void HoverTracker::clear_hover_if(int slot) {
  std::lock_guard lock(hover_mutex_);
  // Only the flag is reset; hovered_ keeps its old number, so readers must check hovering_ first.
  // If the pointer still rests on the slot, the next tick reports an enter for the new card.
  if (hovering_ && hovered_ == slot) hovering_ = false;
}

std::optional<int> HoverTracker::hovered_slot() const {
  std::lock_guard lock(hover_mutex_);
  return hovering_ ? std::optional<int>(hovered_) : std::nullopt;
}

std::optional<int> HoverTracker::slot_under_pointer(AppHandle& app, const std::vector<int>& slots,
                                                    shell::ScreenPoint pointer) {
  const auto monitors = app.shell().monitors();
  const auto side = side_();
  for (int slot : slots) {
    auto window = floating_window::find_window_by_label(app, slot_window_label(slot));
    if (!window) continue;
    auto visible = window->is_visible();
    // A window that is missing, hidden or unreadable is passed over, and the search goes on with
    // the next slot.
    if (!visible || !*visible) continue;
    auto frame = window->frame();
    if (!frame) continue;
    const HitRect card = card_hit_rect(*frame, scale_at(monitors, *frame), side);
    if (card.contains(pointer.x, pointer.y)) return slot;
  }
  return std::nullopt;
}

void HoverTracker::hover_tick(AppHandle& app, const std::vector<int>& slots) {
  // Declared first so that it is destroyed last: the poller posts no new tick until the events are
  // sent and the cost is counted.
  TickDone done{tick_pending_};
  const auto started = options_.now();
  // An unreadable pointer changes nothing: the next tick reads it again.
  if (const auto pointer = options_.pointer->pointer_position(app)) {
    const std::optional<int> now = slot_under_pointer(app, slots, *pointer);
    std::vector<std::pair<int, bool>> changes;
    {
      std::lock_guard lock(hover_mutex_);
      // Both comparisons need the old state, so they come before the update. From slot 0 to slot 1
      // they give leave 0, then enter 1; on the same slot they give nothing.
      if (hovering_ && (!now || *now != hovered_)) changes.emplace_back(hovered_, false);
      if (now && (!hovering_ || *now != hovered_)) changes.emplace_back(*now, true);
      hovering_ = now.has_value();
      if (now) hovered_ = *now;
    }
    // Sent after the lock is released, so that emitting never happens with hover_mutex_ held.
    for (const auto& [slot, hovered] : changes)
      emit_hover(app, slot, hovered);
  }
  count_tick(options_.now() - started);
}

void HoverTracker::count_tick(std::chrono::steady_clock::duration spent) {
  // A clock that steps back counts as zero; cast to unsigned, a negative span would become a huge
  // one.
  const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
  const std::uint64_t ticks = ticks_.fetch_add(1) + 1;
  const std::uint64_t total = spent_ns_.fetch_add(ns) + ns;
  if (ticks % kCostReportEvery != 0) return;
  const double mean_us = static_cast<double>(total) / static_cast<double>(ticks) / 1000.0;
  // For example, 600 ticks that took 60 ms in total have a mean of 100 us, and 60 ms of the 30 s
  // they span is 0.2%.
  const double window_ns = static_cast<double>(ticks) *
                           static_cast<double>(std::chrono::nanoseconds(kHoverInterval).count());
  log::debug(kHoverLogTarget,
             "hover cost: {} samples, mean {:.1f}us, {:.3f}% of one core while a card is up", ticks,
             mean_us, static_cast<double>(total) / window_ns * 100.0);
}

} // namespace vorma::app::notifications
