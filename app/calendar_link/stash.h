// The undo store of calendar link changes: one entry per meeting, the most
// recent change of its calendar link that can still be undone. Memory only;
// entries never expire and are gone when the program ends.
//
//   auto stash = unlink_stash_of(app);
//   stash->put(meeting_id, LinkUndo{Unlinked{outcome}});
//   if (auto entry = stash->take(meeting_id)) undo(*entry);
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "app/calendar/meeting_link_state.h"
#include "app/calendar_link/meetings_calendar_link.h"
#include "app/calendar_link/meetings_calendar_move.h"
#include "app/meetings/delete_commands.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::calendar_link {

// The meeting was unlinked; undone by restoring the binding.
struct Unlinked {
  UnlinkOutcome outcome;
  bool operator==(const Unlinked&) const = default;
};
// The meeting moved from one event (`previous`) to the event `switched_to`,
// which gave it `switched_title`.
struct Switched {
  UnlinkOutcome previous;
  calendar::CalendarEventKey switched_to;
  std::string switched_title;
  bool operator==(const Switched&) const = default;
};
// The meeting had no binding and was linked to `linked_to`, which gave it
// `linked_title`.
struct Linked {
  std::string previous_title;
  calendar::CalendarEventKey linked_to;
  std::string linked_title;
  bool operator==(const Linked&) const = default;
};
// The meeting received the event another recording held.
struct Moved {
  MoveOutcome move;
  bool operator==(const Moved&) const = default;
};
using LinkUndo = std::variant<Unlinked, Switched, Linked, Moved>;

// Each operation holds the map's lock for its own length only, never across
// database work or a wait.
class UnlinkStash final : public meetings::UnlinkStashHook {
public:
  // Removes and gives the meeting's entry.
  std::optional<LinkUndo> take(std::string_view meeting_id);
  // Stores the entry, dropping an older one of the meeting.
  void put(std::string_view meeting_id, LinkUndo entry);
  // Stores the entry only when the meeting has none (a newer change wins);
  // whether it was stored.
  bool put_if_absent(std::string_view meeting_id, LinkUndo entry);
  bool contains(std::string_view meeting_id) const;
  // Drops the meeting's entry (the meeting was deleted, discarded, merged or split).
  void discard(std::string_view meeting_id);

  void drop_unlink_stash(std::string_view meeting_id) override { discard(meeting_id); }

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, LinkUndo> entries_;
};

// The stash registered on the application handle; made and registered on
// first use when start-up has not registered one.
std::shared_ptr<UnlinkStash> unlink_stash_of(AppHandle& app);

// Registers one empty stash for the run, also as the deletion's undo hook.
void register_unlink_stash(AppHandle& app);

} // namespace vorma::app::calendar_link
