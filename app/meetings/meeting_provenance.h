// Why and how a meeting started and stopped: the recorded causes, the call
// applications involved (named from the call-app catalogue) and when the user
// linked the recording.
//
//   auto provenance = fetch_meeting_provenance(pool, id, meeting, catalogue);
//   nlohmann::ordered_json json = *provenance;
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/recording/known_call_apps.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

struct Meeting;

// Why a recording started ("callDetected", "reminder", "user").
enum class StartCause { CallDetected, Reminder, User };
// Why it stopped ("user", "callEnded"); any other stored text reads as none.
enum class StopCause { User, CallEnded };

std::string_view start_cause_text(StartCause cause);
std::optional<StartCause> parse_start_cause(std::string_view text);
std::string_view stop_cause_text(StopCause cause);
std::optional<StopCause> parse_stop_cause(std::string_view text);

// A call application as the front end names it. JSON keys: name, short, browser.
struct CallAppDescriptor {
  std::string name;
  std::string short_label;
  bool browser = false;

  bool operator==(const CallAppDescriptor&) const = default;
};

// JSON keys, in order: startCause, stopCause, startApp, endApp, userLinkedAt.
struct MeetingProvenance {
  std::optional<StartCause> start_cause;
  std::optional<StopCause> stop_cause;
  std::optional<CallAppDescriptor> start_app;
  std::optional<CallAppDescriptor> end_app;
  std::optional<double> user_linked_at;

  bool operator==(const MeetingProvenance&) const = default;
};

void to_json(nlohmann::ordered_json& json, const CallAppDescriptor& app);
void to_json(nlohmann::ordered_json& json, const MeetingProvenance& provenance);

// The descriptor of a call-app index: built-in short labels and browser flags
// from the table; a custom app's short label is its name again.
CallAppDescriptor call_app_descriptor(const recording::CallAppCatalogue& apps, std::size_t index);

// The call app behind a detected-app text: a built-in display name, then a
// process or bundle alias, then a custom app's name, all exact; otherwise the
// text itself as name and short label, not a browser.
CallAppDescriptor call_app_for_detected_key(const recording::CallAppCatalogue& apps,
                                            std::string_view text);

// On a reader. `meeting` is the caller's record of the same id (its
// detectedApp names the start app). A missing row gives an empty provenance.
// Failure: "Failed to read provenance for {id}: {}".
Result<MeetingProvenance> fetch_meeting_provenance(database::DbPool& pool,
                                                   std::string_view meeting_id,
                                                   const Meeting& meeting,
                                                   const recording::CallAppCatalogue& apps);

} // namespace vorma::app::meetings
