// The vocabulary of a recording start: where it came from (`StartOrigin`),
// what the caller asks for (`StartRequest`), which meeting row it binds to
// (`MeetingIdentity`), which call application it is tied to (`CallLink`) and
// what became of it (`StartOutcome`). The session keeps a start as a
// `session::StartRequest` with a `session::StartProvenance`; the helpers here
// convert between the two forms.
//
//   auto link = compute_call_link(apps, StartOrigin::User, {}, 0, settings.auto_stop_enabled);
//   session::begin_session_if_idle(registry, staged_start(identity), to_provenance(link));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/session_state.h"

namespace vorma::app::recording {
struct CallAppCatalogue;
}

namespace vorma::app::engine {

using session::AppIndex;
using session::AppSet;

// Where a start came from; stored in the session as the provenance kind
// (the enumerator's value), so `Recovery` is also "no provenance".
enum class StartOrigin : std::uint8_t {
  Passive = 0,         // an automatic start by the microphone monitor
  OfferedCall = 1,     // the user accepted a detected-call card
  OfferedReminder = 2, // the user accepted a meeting reminder card
  User = 3,            // tray, hotkey, front end, live call, a card's plain record action
  UserJoin = 4,        // join-and-record of a scheduled meeting
  Recovery = 5,        // a restart or rescue
};
static_assert(static_cast<std::uint8_t>(StartOrigin::Recovery) == session::kNoProvenance);
static_assert(static_cast<std::uint8_t>(StartOrigin::Passive) == session::kProvenanceCallDetection);

// "Passive", "OfferedCall", ... as logs print them.
std::string_view origin_name(StartOrigin origin);
// The origin a stored provenance kind stands for (anything above 5: Recovery).
StartOrigin origin_of_kind(std::uint8_t kind);

// Which meeting the caller asks for.
struct StartRequest {
  enum class Kind : std::uint8_t { Scheduled, Prompted, Fresh, Auto };
  Kind kind = Kind::Auto;
  std::string meeting_id; // Scheduled and Prompted only

  static StartRequest scheduled(std::string id) { return {Kind::Scheduled, std::move(id)}; }
  static StartRequest prompted(std::string id) { return {Kind::Prompted, std::move(id)}; }
  static StartRequest fresh() { return {Kind::Fresh, {}}; }
  static StartRequest automatic() { return {Kind::Auto, {}}; }
  bool operator==(const StartRequest&) const = default;
};

// The answer `manual_start` hands back to its caller.
enum class StartOutcome : std::uint8_t { Started, NotStarted, ImportBlocked, Parked, BeginRefused };

// As the log lines print the outcome: "Started", "AlreadyActive" (NotStarted),
// "ImportBlocked", "Parked", "StartFailed" (BeginRefused).
std::string_view outcome_name(StartOutcome outcome);

// What identity resolution is given.
struct IdentityRequest {
  std::string mic_rule_label = "unrestricted";
  std::vector<std::string> mic_rule_platforms;
  bool mic_check_off = true;
  std::string source = "manual";
  std::optional<std::string> detected_app;
  std::optional<std::string> explicit_scheduled_id;
  bool fresh = false;
};

// The meeting row a start binds to: a new row, or an existing scheduled one.
struct MeetingIdentity {
  enum class Kind : std::uint8_t { Fresh, Scheduled };
  Kind kind = Kind::Fresh;
  std::string meeting_id;
  std::string source;
  std::optional<std::string> detected_app;
  bool operator==(const MeetingIdentity&) const = default;
};

// The call application a recording is tied to.
struct CallLink {
  enum class State : std::uint8_t { None = 0, Waiting = 1, Bound = 2 };
  State state = State::None;
  AppIndex app = 0;    // Bound only
  bool present = true; // Bound: the app still holds the microphone
  AppSet apps = 0;     // the candidates the link was computed from
  AppSet mic_users_at_start = 0;
  StartOrigin origin = StartOrigin::User;

  static CallLink none(StartOrigin origin) {
    CallLink link;
    link.origin = origin;
    return link;
  }
  bool operator==(const CallLink&) const = default;
};

// "none", "waiting(0x…)", the bound app's name, or "left(name)".
std::string link_text(const recording::CallAppCatalogue& apps, const CallLink& link);

// The session's forms. The provenance's link is the session link (waiting:
// candidates = `apps`; bound: the app and `present`), `other_call_apps` the
// candidates besides the bound app, its kind the origin.
session::StartProvenance to_provenance(const CallLink& link);
CallLink from_provenance(const session::StartProvenance& provenance);

// The kinds of a staged or parked `session::StartRequest`.
enum class StartKind : std::uint64_t {
  FreshIdentity = 0,     // label: detected app, source, meeting id: the new row's id
  ScheduledIdentity = 1, // label: detected app, source, meeting id: the scheduled row
  StartingRow = 2,       // meeting id of a row created in state 'starting'
  Resume = 3,            // meeting id of an ended or restarting meeting
};

StartKind start_kind(const session::StartRequest& start);
session::StartRequest staged_start(const MeetingIdentity& identity);
session::StartRequest starting_row_start(std::string meeting_id);
session::StartRequest resume_start(std::string meeting_id);

} // namespace vorma::app::engine
