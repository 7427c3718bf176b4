// The reads behind the automatic summary's decision: the three columns of
// the meeting row it needs, whether the recording session is bound to the
// meeting, the meeting's newest notes, and whether it has anything to
// summarise at all.
//
//   auto inputs = read_auto_decision_inputs(app, id);   // Result<optional<...>>
//   if (inputs && *inputs && (*inputs)->auto_summarize == false) skip();
//
// Every read blocks: call them from a task of the blocking pool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/content/summaries.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::llm {

// The current settings snapshot; the defaults without a settings store.
std::shared_ptr<const settings::Settings> summary_settings_now(AppHandle& app);

// The three columns the decision reads.
struct AutoDecisionInputs {
  std::optional<double> ended_at;
  std::optional<std::string> summary_profile_id;
  std::optional<bool> auto_summarize; // nothing: follow the setting
  bool operator==(const AutoDecisionInputs&) const = default;
};

// Nothing when the meeting row does not exist; the read's error otherwise,
// or "AppState unavailable".
Result<std::optional<AutoDecisionInputs>> read_auto_decision_inputs(AppHandle& app,
                                                                    std::string_view meeting_id);

// The recording session is bound to this meeting: it records it, or a parked
// start is for it. False without the application state.
bool is_meeting_in_recording(AppHandle& app, std::string_view meeting_id);

// The meeting's newest "notes" row, or nothing.
Result<std::optional<content::Summary>> read_latest_notes_summary(AppHandle& app,
                                                                  std::string_view meeting_id);

// Whether the meeting has a transcript line or, failing that, a screenshot
// with recognised text.
Result<bool> meeting_has_content(AppHandle& app, std::string_view meeting_id);

} // namespace vorma::app::llm
