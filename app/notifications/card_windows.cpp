/*
 * Runs the cards through two tables: slots_, kept oldest first, says which card holds which
 * window, and cards_ keeps the card contents. Assigning reserves a slot, stores the card, finds or
 * makes the window, lays out the stack and then announces the card. Ending a card takes two calls,
 * take_notification_card for its contents and dismiss_notification for its slot. A window's place
 * on screen follows the card's index in slots_, not its slot number.
 */
#include "app/notifications/card_windows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/database/invalidation.h"
#include "app/engine/persistence/discard_prompt.h"
#include "app/floating_window/floating_window.h"
#include "app/frame/app_handle.h"
#include "app/notifications/card_listeners.h"
#include "app/notifications/card_placement.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

// Rounds to the nearest pixel where a plain cast would cut off: 26 at scale 1.75 is 45.5 and
// becomes 46.
int rounded(double value) { return static_cast<int>(std::lround(value)); }

// The card's place as a physical frame, the unit the shell moves windows in.
shell::Frame physical_frame(const CardScreen& screen, LogicalPoint at) {
  // Position and size use the same scale: at 1.5 a card at (1456, 26) becomes a frame at (2184,
  // 39), 696 by 180.
  return {rounded(at.x * screen.scale), rounded(at.y * screen.scale),
          rounded(kCardWidth * screen.scale), rounded(kCardHeight * screen.scale)};
}

} // namespace

// The keys are written in the order in which they appear in the output. Only left or right is
// passed on, so a page does not learn whether its stack is at the top or the bottom.
OrderedJson slot_assignment_json(const SlotAssignment& assignment) {
  OrderedJson out = OrderedJson::object();
  out["slot"] = assignment.slot;
  out["id"] = assignment.id;
  out["displayDurationMs"] = assignment.display_duration_ms;
  out["side"] = side_name(assignment.side);
  return out;
}

// Both callbacks capture this and lock slots_mutex_ or side_mutex_, so neither mutex may be held
// around a call into hover_ that could run them.
NotificationWindowManager::NotificationWindowManager(settings::NotificationPosition side,
                                                     HoverOptions hover)
    : side_(side), hover_([this] { return slots_in_use(); }, [this] { return notification_side(); },
                          std::move(hover)) {}

// Every lock below is held for one short read or update, never together with
// another, nor while a window is made or moved or an event is emitted; so
// assignments interleave, and each step re-checks what it relies on.
Status NotificationWindowManager::assign_notification_window(AppHandle& app, NotificationCard card,
                                                             std::uint32_t display_duration_ms) {
  // Copied first because the card is moved into cards_ below while the id is still needed.
  const std::string id = card.id;
  {
    std::lock_guard lock(cards_mutex_);
    if (cards_.contains(id)) return {};
  }
  // Done before a window is made, so that a page which loads quickly finds its ready event already
  // listened to.
  std::call_once(listeners_registered_, [&app] { register_card_listeners(app); });

  int slot = 0;
  std::optional<SlotEntry> evicted;
  {
    std::lock_guard lock(slots_mutex_);
    // Takes the lowest free number. The entries are in order of age, so the numbers in slots_ need
    // not be sorted and every entry has to be checked.
    for (slot = 0; slot < kSlotCount; ++slot)
      if (std::ranges::none_of(slots_, [slot](const SlotEntry& e) { return e.slot == slot; }))
        break;
    // The loop ran to the end, so all slots are held. New entries go to the back, which makes the
    // front one the oldest; its number passes straight to the new card.
    if (slot == kSlotCount) {
      evicted = std::move(slots_.front());
      slots_.erase(slots_.begin());
      slot = evicted->slot;
    }
    // The slot is reserved under the same lock that found it free; otherwise two concurrent
    // assignments could pick the same number.
    slots_.push_back(SlotEntry{id, display_duration_ms, slot});
  }
  if (evicted) {
    log::info(kWindowLogTarget, "Notification {} evicted by {} \u2014 the pool is full",
              evicted->id, id);
    // Taking a card hands it to one caller only. If a click or dismissal has already taken the
    // evicted card, nothing is returned here and its recording is left to that caller.
    if (auto old = take_notification_card(evicted->id)) keep_discardable_recording(app, *old);
    release_notification_slot(app, evicted->slot);
  }
  {
    std::lock_guard lock(cards_mutex_);
    // Stored before the window is made or the assignment sent, so card(id) already answers when
    // the page first reports back.
    cards_.insert_or_assign(id, std::move(card));
  }

  const std::string label = slot_window_label(slot);
  std::string error;
  if (!window_for(app, slot, error)) {
    {
      std::lock_guard lock(slots_mutex_);
      // Matches id and slot together, since the number may have passed to another card while the
      // window was being made.
      std::erase_if(slots_, [&](const SlotEntry& e) { return e.id == id && e.slot == slot; });
    }
    (void)take_notification_card(id);
    // An eviction above may have shortened the stack even though this card failed, so the
    // remaining cards are placed again.
    layout_notification_windows(app);
    return fail("{}", error);
  }

  layout_notification_windows(app);
  // No lock was held while the window was made and moved, so a newer card may have evicted this
  // one, or a dismissal may have removed it. Announcing it then would name a slot it no longer
  // holds.
  bool still_holds = false;
  {
    std::lock_guard lock(slots_mutex_);
    still_holds = std::ranges::any_of(
        slots_, [&](const SlotEntry& e) { return e.id == id && e.slot == slot; });
  }
  if (!still_holds) {
    (void)take_notification_card(id);
    return fail("Notification {} lost {} before assignment", id, label);
  }
  // Slot numbers are reused, so hover kept under this number is cleared before the new card is
  // announced.
  hover_.clear_hover_if(slot);
  hover_.start_hover_poller(app);
  log::info(kWindowLogTarget, "Notification {} assigned to {}", id, label);
  const SlotAssignment assignment{slot, id, display_duration_ms, notification_side()};
  if (auto sent =
          database::emit_to_windows(app, "notification:assign", slot_assignment_json(assignment));
      !sent)
    return fail("Failed to assign notification to {}: {}", label, sent.error().message);
  return {};
}

std::shared_ptr<shell::Window> NotificationWindowManager::window_for(AppHandle& app, int slot,
                                                                     std::string& error) {
  const std::string label = slot_window_label(slot);
  if (auto found = floating_window::find_window_by_label(app, label)) return found;
  const CardScreen screen = card_screen(app.shell().monitors());
  // The slot number serves as a provisional place; the layout that follows in
  // assign_notification_window sets the place by age. The builder gets logical coordinates, unlike
  // set_frame, which gets physical ones.
  const LogicalPoint at =
      card_position(screen, notification_side(), static_cast<std::size_t>(slot));
  auto builder = floating_window::floating_window_builder(
      app, label, slot_window_page(slot), kCardWidth, kCardHeight, rounded(at.x), rounded(at.y),
      /*always_on_top=*/true);
  auto created = floating_window::create_floating_window(builder, label);
  if (!created) {
    error = created.error().message;
    return nullptr;
  }
  log::info(kWindowLogTarget, "Notification window created: {}", label);
  return std::move(*created);
}

std::optional<NotificationCard>
NotificationWindowManager::take_notification_card(std::string_view id) {
  // Lookup and removal share one lock, so of two racing callers for the same id one gets the card
  // and the other nullopt.
  std::lock_guard lock(cards_mutex_);
  auto it = cards_.find(id);
  if (it == cards_.end()) return std::nullopt;
  NotificationCard card = std::move(it->second);
  cards_.erase(it);
  return card;
}

std::optional<NotificationCard> NotificationWindowManager::card(std::string_view id) const {
  std::lock_guard lock(cards_mutex_);
  auto it = cards_.find(id);
  if (it == cards_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> NotificationWindowManager::card_ids_where(
    const std::function<bool(const NotificationCard&)>& matches) const {
  // The cards are copied so that matches runs without the lock and may itself call back into this
  // manager; cards_mutex_ is not recursive.
  std::vector<NotificationCard> held;
  {
    std::lock_guard lock(cards_mutex_);
    for (const auto& [id, card] : cards_)
      held.push_back(card);
  }
  std::vector<std::string> ids;
  for (const auto& card : held)
    if (matches(card)) ids.push_back(card.id);
  return ids;
}

void NotificationWindowManager::dismiss_notification(AppHandle& app, std::string_view id) {
  std::optional<int> slot;
  {
    std::lock_guard lock(slots_mutex_);
    auto it = std::ranges::find_if(slots_, [id](const SlotEntry& e) { return e.id == id; });
    if (it != slots_.end()) {
      slot = it->slot;
      slots_.erase(it);
    }
  }
  // A card without a slot, such as one dismissed twice, ends here with no event and no layout.
  if (!slot) return;
  release_notification_slot(app, *slot);
  layout_notification_windows(app);
}

void NotificationWindowManager::layout_notification_windows(AppHandle& app) {
  // Works on a snapshot of the slots. With slots 1, 2, 0 in order of age, window 1 goes to place 0
  // and window 0 to place 2. A slot whose window does not exist yet is skipped but still uses up
  // its place.
  const std::vector<int> slots = slots_in_use();
  if (slots.empty()) return;
  const CardScreen screen = card_screen(app.shell().monitors());
  const auto side = notification_side();
  for (std::size_t n = 0; n < slots.size(); ++n) {
    auto window = floating_window::find_window_by_label(app, slot_window_label(slots[n]));
    if (!window) continue;
    // A failed move is made good by the next layout.
    (void)window->set_frame(physical_frame(screen, card_position(screen, side, n)));
  }
}

settings::NotificationPosition NotificationWindowManager::notification_side() const {
  std::lock_guard lock(side_mutex_);
  return side_;
}

// Only stores the side; windows already up stay put until the next layout.
void NotificationWindowManager::set_notification_side(settings::NotificationPosition side) {
  std::lock_guard lock(side_mutex_);
  side_ = side;
}

std::optional<int> NotificationWindowManager::slot_of_card(std::string_view id) const {
  std::lock_guard lock(slots_mutex_);
  auto it = std::ranges::find_if(slots_, [id](const SlotEntry& e) { return e.id == id; });
  if (it == slots_.end()) return std::nullopt;
  return it->slot;
}

std::optional<SlotAssignment> NotificationWindowManager::slot_assignment(int slot) const {
  // The entry is copied out so that notification_side() takes its own lock after slots_mutex_ is
  // released.
  std::optional<SlotEntry> entry;
  {
    std::lock_guard lock(slots_mutex_);
    auto it = std::ranges::find_if(slots_, [slot](const SlotEntry& e) { return e.slot == slot; });
    if (it != slots_.end()) entry = *it;
  }
  if (!entry) return std::nullopt;
  return SlotAssignment{entry->slot, entry->id, entry->display_duration_ms, notification_side()};
}

std::vector<int> NotificationWindowManager::slots_in_use() const {
  std::lock_guard lock(slots_mutex_);
  std::vector<int> slots;
  for (const auto& entry : slots_)
    slots.push_back(entry.slot);
  return slots;
}

void release_notification_slot(AppHandle& app, int slot) {
  const std::string label = slot_window_label(slot);
  if (auto window = floating_window::find_window_by_label(app, label))
    if (auto hidden = window->hide(); !hidden)
      log::error(kWindowLogTarget, "Failed to hide {}: {}", label, hidden.error().message);
  OrderedJson payload = OrderedJson::object();
  payload["slot"] = slot;
  // A lost release is made good by the page's next assignment.
  (void)database::emit_to_windows(app, "notification:release", payload);
}

void keep_discardable_recording(AppHandle& app, const NotificationCard& card) {
  if (card.kind != NotificationKind::RecordingDiscardable) return;
  // The prompt is addressed by meeting and session generation together, so a card lacking either,
  // or an app without state, is left alone.
  if (!card.data.meeting_id || !card.data.session_generation || !app.state()) return;
  engine::update_discard_prompt(app, *card.data.meeting_id, *card.data.session_generation,
                                /*keep=*/true);
}

} // namespace vorma::app::notifications
