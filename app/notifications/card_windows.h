// The window manager of the notification cards: three slots, each with one
// card window that is created on the slot's first use and afterwards hidden
// and reused; the cards that hold a slot; their placement in one corner of
// the primary screen; and the hover tracking that pauses a card under the
// pointer. A fourth card takes the slot of the oldest.
//
//   NotificationWindowManager windows(settings.position);
//   if (auto shown = windows.assign_notification_window(app, std::move(card), 10000); !shown)
//     log::error(target, "Failed to show notification: {}", shown.error().message);
//   if (auto card = windows.take_notification_card(id)) windows.dismiss_notification(app, id);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/notifications/hover_tracker.h"
#include "app/notifications/notification_card.h"
#include "app/settings/settings_notifications.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

inline constexpr std::string_view kWindowLogTarget = "notifications::window_manager";
inline constexpr int kSlotCount = 3;

// A card holding a slot, with the display time it was assigned with.
struct SlotEntry {
  std::string id;
  std::uint32_t display_duration_ms = 0;
  int slot = 0;
};

// What a card page is told about its slot's card.
struct SlotAssignment {
  int slot = 0;
  std::string id;
  std::uint32_t display_duration_ms = 0;
  settings::NotificationPosition side = settings::NotificationPosition::TopRight;
  bool operator==(const SlotAssignment&) const = default;
};
// {"slot", "id", "displayDurationMs", "side": "left" | "right"}.
OrderedJson slot_assignment_json(const SlotAssignment& assignment);

class NotificationWindowManager {
public:
  explicit NotificationWindowManager(settings::NotificationPosition side, HoverOptions hover = {});

  // Gives the card a slot (the oldest card's when all three are held), puts
  // it in that slot's window and announces it with `notification:assign`.
  // The window stays hidden until its page reports ready. A card whose id is
  // already up changes nothing. Fails when the window cannot be made, the
  // assignment cannot be announced, or a concurrent card took the slot.
  Status assign_notification_window(AppHandle& app, NotificationCard card,
                                    std::uint32_t display_duration_ms);

  // Removes the card from the card table; its slot stays held.
  std::optional<NotificationCard> take_notification_card(std::string_view id);
  // A copy of a held card.
  std::optional<NotificationCard> card(std::string_view id) const;
  // The ids of the held cards that `matches` accepts.
  std::vector<std::string>
  card_ids_where(const std::function<bool(const NotificationCard&)>& matches) const;

  // Frees the card's slot (hides its window, `notification:release`) and
  // re-places the others. The card table is not touched.
  void dismiss_notification(AppHandle& app, std::string_view id);

  // Moves every held slot's window to its place in the stack.
  void layout_notification_windows(AppHandle& app);

  settings::NotificationPosition notification_side() const;
  void set_notification_side(settings::NotificationPosition side);

  std::optional<int> slot_of_card(std::string_view id) const;
  // The assignment of the card holding `slot`, as `notification:assign` told it.
  std::optional<SlotAssignment> slot_assignment(int slot) const;
  // The held slot numbers, oldest card first.
  std::vector<int> slots_in_use() const;

  HoverTracker& hover() { return hover_; }

private:
  std::shared_ptr<shell::Window> window_for(AppHandle& app, int slot, std::string& error);

  mutable std::mutex slots_mutex_;
  std::vector<SlotEntry> slots_;
  mutable std::mutex cards_mutex_;
  std::map<std::string, NotificationCard, std::less<>> cards_;
  mutable std::mutex side_mutex_;
  settings::NotificationPosition side_;
  std::once_flag listeners_registered_;
  // Last: its poller reads the members above until it is stopped.
  HoverTracker hover_;
};

// Hides the slot's window when it exists (a failure is logged) and emits
// `notification:release` for the slot all the same.
void release_notification_slot(AppHandle& app, int slot);

// A dismissed or evicted "recording.discardable" card keeps its recording.
void keep_discardable_recording(AppHandle& app, const NotificationCard& card);

} // namespace vorma::app::notifications
