// The change broadcast: code that changes stored data names the data domains
// it touched, and the windows receive `db:invalidated` and fetch those again.
// The same call keeps the tray menu and the insights worker current. Also the
// one way to send any named event to the windows.
//
//   emit_db_invalidated(app, {DbDomain::Meetings, DbDomain::Transcript});
//   if (auto sent = emit_to_windows(app, "meeting:title_updated", payload); !sent) ...
//
// Callable from any thread, the UI thread included: nothing here waits for it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::database {

struct DatabaseNeighbours;

// The data domains the front end fetches again; one byte each.
enum class DbDomain : std::uint8_t {
  Meetings = 0,
  Imports = 1,
  Upcoming = 2,
  Speakers = 3,
  SpeakerGroups = 4,
  Tags = 5,
  MeetingChrome = 6,
  Transcript = 7,
  Participants = 8,
  ActionPoints = 9,
  Chapters = 10,
  Summary = 11,
  Dictations = 12,
  Activity = 13,
  Insights = 14,
  Hotkeys = 15,
  CallApps = 16,
  RowMaybes = 17,
  UnclaimedLines = 18,
  LiveAgenda = 19,
};

// The domain's JSON text, its camelCase name ("meetings", "speakerGroups", ...).
std::string_view db_domain_name(DbDomain domain);

// Tells the windows, the tray and the insights worker that these domains
// changed. The windows get {"domains":[...]}, the names in the order and with
// the repetitions given. Never fails towards the caller and never waits for the UI thread:
// a tray menu that must change is built here and set by a posted UI task.
void emit_db_invalidated(AppHandle& app, std::initializer_list<DbDomain> domains);
void emit_db_invalidated(AppHandle& app, std::span<const DbDomain> domains);
// The same with the neighbours given (the forms above use `neighbours_of(app)`).
void emit_db_invalidated(AppHandle& app, const DatabaseNeighbours& neighbours,
                         std::span<const DbDomain> domains);

// Whether `event` may name an event: letters and digits of any script and
// '-', '/', ':', '_', at least one character.
bool valid_event_name(std::string_view event);

// Sends `event` with `payload` to every window, its members in their order.
// Fails, sending nothing, on an invalid event name.
Status emit_to_windows(AppHandle& app, std::string_view event,
                       const nlohmann::ordered_json& payload);

// Sends `meeting:gone` with the meeting id (a JSON string) to the windows; a
// failure is dropped.
void emit_meeting_gone(AppHandle& app, std::string_view meeting_id);

// What the sync side calls when a meeting's chrome changed: the meetingChrome domain.
void notify_meeting_chrome_changed(AppHandle& app);

} // namespace vorma::app::database
