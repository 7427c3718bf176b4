/*
 * Reads the first screen's data on a pool thread and hands it over, at most once, to the command
 * that asks for it. The reader collects the lists into a payload and finishes the slot; the
 * command waits on the slot's flag, takes what is there and writes it as JSON text. The slot's
 * mutex decides between a late reader and a command that has stopped waiting. Read failures become
 * an empty outcome, which the command answers with null.
 */
#include "app/boot/payload.h"

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <utility>

#include "app/boot/perf.h"
#include "app/commands/command_context.h"
#include "app/frame/runtime.h"
#include "vorma-core/json_text.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {

constexpr std::string_view kTarget = "vorma_app::boot_payload";

OrderedJson json_list(const std::vector<OrderedJson>& rows) {
  OrderedJson list = OrderedJson::array();
  for (const auto& row : rows)
    list.push_back(row);
  return list;
}

// The compact text the channel writes for a value (bytes that are not UTF-8
// replaced, not refused).
void append_value(std::string& out, const OrderedJson& value) {
  // The library's default handler throws on bytes that are not UTF-8, so a single bad string would
  // cost the whole answer.
  out += value.dump(-1, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::replace);
}

// Every meeting's id from the three lists, in list order, repeats kept.
std::vector<std::string> listed_meeting_ids(const BootPayload& payload) {
  std::vector<std::string> ids;
  const auto add = [&ids](const OrderedJson& meeting) {
    // Rows of an unexpected shape, or without a text id, are skipped; they stay in their list and
    // only go without tags.
    if (!meeting.is_object()) return;
    auto id = meeting.find("id");
    if (id != meeting.end() && id->is_string()) ids.push_back(id->get<std::string>());
  };
  for (const auto& row : payload.meetings)
    ids.push_back(row.meeting.id);
  for (const auto& meeting : payload.upcoming)
    add(meeting);
  for (const auto& meeting : payload.imports)
    add(meeting);
  return ids;
}

// The database reads, in order; the first error ends them.
Result<BootPayload> read_library(BootPayloadSources& sources,
                                 const settings::CalendarSettings& calendar) {
  BootPayload payload;
  VORMA_ASSIGN_OR_RETURN(auto meetings, sources.fetch_library_meetings());
  payload.meetings = std::move(meetings);
  VORMA_ASSIGN_OR_RETURN(auto upcoming, sources.upcoming_window_range(calendar));
  payload.upcoming = std::move(upcoming);
  VORMA_ASSIGN_OR_RETURN(auto imports, sources.fetch_by_content_kind("import"));
  payload.imports = std::move(imports);
  // Needs all three lists filled, since the tags are asked for by these ids.
  const auto ids = listed_meeting_ids(payload);
  VORMA_ASSIGN_OR_RETURN(auto roster, sources.fetch_meeting_speaker_roster());
  payload.roster = std::move(roster);
  VORMA_ASSIGN_OR_RETURN(auto tags, sources.list_tags_for_meetings(ids));
  payload.tags_by_meeting_id = std::move(tags);
  return payload;
}

// Turns errors and exceptions alike into an empty outcome. An exception that escaped would skip
// `finish`, and the command would then wait out its full timeout.
std::optional<BootPayload> read_outcome(BootPayloadSources& sources,
                                        const settings::CalendarSettings& calendar) {
  try {
    auto payload = read_library(sources, calendar);
    if (!payload) {
      log::warn(kTarget, "Boot payload read failed: {}", payload.error().message);
      return std::nullopt;
    }
    payload->calendar_connections = sources.calendar_connection_count();
    return std::move(*payload);
  } catch (const std::exception& e) {
    log::warn(kTarget, "Boot payload task failed: {}", e.what());
  } catch (...) {
    log::warn(kTarget, "Boot payload task failed: {}", "unknown exception");
  }
  return std::nullopt;
}

} // namespace

void WatchedFlag::set(bool value) {
  {
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  // Notifies after the lock is released, so a woken waiter does not run straight into a mutex
  // still held here.
  changed_.notify_all();
}

bool WatchedFlag::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

bool WatchedFlag::wait_for_true(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A zero or negative timeout makes this a plain read of the flag.
  if (value_ || timeout <= std::chrono::milliseconds::zero()) return value_;
  ++waiting_;
  // The wait releases the mutex, which lets `set` and `waiting` in meanwhile; the predicate sends
  // a spurious wake-up back to waiting.
  changed_.wait_for(lock, timeout, [this] { return value_; });
  --waiting_;
  return value_;
}

std::size_t WatchedFlag::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

JsonText boot_payload_text(const BootPayload& payload) {
  OrderedJson tags = OrderedJson::object();
  // The map is sorted, so the tag keys come out in the order of the meeting ids, not in list
  // order.
  for (const auto& [meeting_id, list] : payload.tags_by_meeting_id)
    tags[meeting_id] = json_list(list);

  std::string out = "{\"meetings\":";
  out += meetings::to_json_text(std::span<const LibraryMeeting>(payload.meetings));
  out += ",\"upcoming\":";
  append_value(out, json_list(payload.upcoming));
  out += ",\"imports\":";
  append_value(out, json_list(payload.imports));
  out += ",\"roster\":";
  append_value(out, json_list(payload.roster));
  out += ",\"tagsByMeetingId\":";
  append_value(out, tags);
  out += ",\"calendarConnections\":";
  append_json_integer(out, static_cast<std::int64_t>(payload.calendar_connections));
  out += '}';
  return JsonText{std::move(out)};
}

// Stores the outcome before raising the flag, so a taker woken by it finds the outcome in place.
void BootPayloadSlot::finish(std::optional<BootPayload> outcome) {
  {
    std::lock_guard lock(mutex_);
    // A taker that gave up has already left the slot Taken. With a wait of 500 ms and a reader
    // that needs 600, the take at 500 returns nothing and the payload arriving at 600 is dropped
    // here.
    if (std::holds_alternative<BootPayloadPending>(state_)) {
      if (outcome)
        state_ = std::move(*outcome);
      else
        state_ = BootPayloadFailed{};
    }
  }
  ready_.set(true);
}

std::optional<BootPayload> BootPayloadSlot::take(std::chrono::milliseconds wait) {
  // Waits before locking `mutex_`; holding it during the wait would keep `finish` from storing the
  // outcome.
  ready_.wait_for_true(wait);
  std::lock_guard lock(mutex_);
  // Swapping under the lock means that of two callers only one can get the payload; the other
  // finds Taken.
  BootPayloadState held = std::exchange(state_, BootPayloadTaken{});
  if (auto* payload = std::get_if<BootPayload>(&held)) return std::move(*payload);
  return std::nullopt;
}

void fill_boot_payload(BootPayloadSlot& slot, BootPayloadSources& sources,
                       const settings::CalendarSettings& calendar) {
  auto outcome = read_outcome(sources, calendar);
  // Marked before the slot is finished, so the mark does not wait on the command that `finish`
  // wakes.
  boot_mark_phase("boot_payload_read");
  slot.finish(std::move(outcome));
}

void read_boot_payload(Runtime& runtime, std::shared_ptr<BootPayloadSlot> slot,
                       std::shared_ptr<BootPayloadSources> sources,
                       settings::CalendarSettings calendar) {
  // The job shares ownership of the slot and the sources and has its own calendar settings, so the
  // caller may drop all of them at once.
  runtime.spawn_blocking(
      [slot = std::move(slot), sources = std::move(sources), calendar = std::move(calendar)] {
        fill_boot_payload(*slot, *sources, calendar);
      });
}

JsonText answer_boot_payload(BootPayloadSlot& slot, std::chrono::milliseconds wait) {
  auto payload = slot.take(wait);
  // Pending after the wait, Failed and Taken all look the same to the front end.
  if (!payload) return JsonText{"null"};
  return boot_payload_text(*payload);
}

CommandTextResult boot_payload_command(CommandContext& call,
                                       const std::shared_ptr<BootPayloadSlot>& slot) {
  if (!slot) return fail("state not managed for field `slot` on command `{}`", call.command());
  return answer_boot_payload(*slot);
}

} // namespace vorma::app::boot
