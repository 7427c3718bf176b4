// The boot payload: the library lists, speakers, tags and calendar count that
// the front end's first screen shows, read once while its page is still
// loading and parked in a one-shot slot. The front end asks for it once with
// `boot_payload`; a payload that is missing, late, failed or already taken
// answers null and the front end falls back on its ordinary queries.
//
//   read_boot_payload(runtime, slot, sources, settings->calendar);   // at start-up
//   JsonText answer = answer_boot_payload(*slot);                    // the command
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/commands/command_result.h"
#include "app/meetings/meeting.h"
#include "app/settings/settings_calendar.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
class Runtime;
} // namespace vorma::app

namespace vorma::app::boot {

// A boolean that one writer raises and any number of readers wait for.
class WatchedFlag {
public:
  void set(bool value);
  bool get() const;
  // Waits until the flag is true or `timeout` has passed and answers the
  // flag. It is read once at once, so a raised flag costs no wait.
  bool wait_for_true(std::chrono::milliseconds timeout);
  // How many callers wait right now (lets tests line up a late writer).
  std::size_t waiting() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool value_ = false;
  std::size_t waiting_ = 0;
};

// One row of the library list: a meeting followed by its unassigned minutes,
// the rows `db_fetch_meetings` answers.
using LibraryMeeting = meetings::LibraryMeeting;

// Tags (as their owner writes them) by meeting id.
using TagsByMeeting = std::map<std::string, std::vector<OrderedJson>>;

struct BootPayload {
  std::vector<LibraryMeeting> meetings;
  std::vector<OrderedJson> upcoming; // `Meeting` objects
  std::vector<OrderedJson> imports;  // `Meeting` objects
  std::vector<OrderedJson> roster;   // `RosterEntry` objects
  TagsByMeeting tags_by_meeting_id;
  std::uint64_t calendar_connections = 0;
};

// The payload as the front end reads it, keys in the order "meetings",
// "upcoming", "imports", "roster", "tagsByMeetingId", "calendarConnections".
// The library rows (thousands in a large library) are written as text, as
// `db_fetch_meetings` writes them, never built as a value.
JsonText boot_payload_text(const BootPayload& payload);

// The slot's content moves only forward: Pending, then Ready (a payload) or
// Failed, then Taken; or Pending straight to Taken.
struct BootPayloadPending {};
struct BootPayloadFailed {};
struct BootPayloadTaken {};
using BootPayloadState =
    std::variant<BootPayloadPending, BootPayload, BootPayloadFailed, BootPayloadTaken>;

class BootPayloadSlot {
public:
  // The reader's outcome (nothing: Failed). Kept only while the slot is still
  // Pending; the ready signal is raised in every case.
  void finish(std::optional<BootPayload> outcome);
  // Waits for the ready signal up to `wait`, then takes the slot, whatever it
  // held: the payload when it was Ready, else nothing.
  std::optional<BootPayload> take(std::chrono::milliseconds wait);

  WatchedFlag& ready() { return ready_; }

private:
  std::mutex mutex_;
  BootPayloadState state_ = BootPayloadPending{};
  WatchedFlag ready_;
};

// The reads behind the payload, each of them the owner's own query.
class BootPayloadSources {
public:
  virtual ~BootPayloadSources() = default;
  // The library list: every meeting not 'scheduled', newest start first.
  virtual Result<std::vector<LibraryMeeting>> fetch_library_meetings() = 0;
  virtual Result<std::vector<OrderedJson>>
  upcoming_window_range(const settings::CalendarSettings& calendar) = 0;
  // Meetings of a content kind ("meeting" or "import") not 'scheduled'.
  virtual Result<std::vector<OrderedJson>> fetch_by_content_kind(std::string_view kind) = 0;
  // Every (meeting, speaker) pairing of the whole library.
  virtual Result<std::vector<OrderedJson>> fetch_meeting_speaker_roster() = 0;
  // Tags of the given meetings; ids may repeat.
  virtual Result<TagsByMeeting> list_tags_for_meetings(const std::vector<std::string>& ids) = 0;
  // How many calendar connections the connection list shows; never fails.
  virtual std::uint64_t calendar_connection_count() = 0;
};

// An empty library with no calendar connected: what the reads answer until
// the database and calendar services serve them.
class EmptyLibrarySources final : public BootPayloadSources {
public:
  Result<std::vector<LibraryMeeting>> fetch_library_meetings() override { return {}; }
  Result<std::vector<OrderedJson>>
  upcoming_window_range(const settings::CalendarSettings&) override {
    return {};
  }
  Result<std::vector<OrderedJson>> fetch_by_content_kind(std::string_view) override { return {}; }
  Result<std::vector<OrderedJson>> fetch_meeting_speaker_roster() override { return {}; }
  Result<TagsByMeeting> list_tags_for_meetings(const std::vector<std::string>&) override {
    return {};
  }
  std::uint64_t calendar_connection_count() override { return 0; }
};

// Runs the reads in order on the calling thread, stopping at the first error,
// and hands the outcome to the slot: a failed read or an escaping exception
// is logged and leaves the slot Failed. Records the boot mark
// "boot_payload_read" whatever the outcome.
void fill_boot_payload(BootPayloadSlot& slot, BootPayloadSources& sources,
                       const settings::CalendarSettings& calendar);

// `fill_boot_payload` as one job on the runtime's blocking pool.
void read_boot_payload(Runtime& runtime, std::shared_ptr<BootPayloadSlot> slot,
                       std::shared_ptr<BootPayloadSources> sources,
                       settings::CalendarSettings calendar);

// How long the command waits for a reader that has not finished.
inline constexpr std::chrono::milliseconds kBootPayloadWait{500};

// The command's answer: the payload once, else null. Never an error.
JsonText answer_boot_payload(BootPayloadSlot& slot,
                             std::chrono::milliseconds wait = kBootPayloadWait);

// The body of `boot_payload`, given the slot registered at start-up (null
// before registration: the command layer's error for unmanaged state).
CommandTextResult boot_payload_command(CommandContext& call,
                                       const std::shared_ptr<BootPayloadSlot>& slot);

} // namespace vorma::app::boot
