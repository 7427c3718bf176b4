// The open activity row of one model call: opened once the profile checks
// pass, closed by the streaming routine with the call's answer or error.
//
//   LlmCallActivity call = open_llm_activity(context, profile, prompt.system, prompt.user, model);
//   ... stream, filling call.timings for a local call ...
//   activity::record_completion_activity(std::move(call.guard), answer);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/activity/completion_activity.h"
#include "app/settings/settings_llm.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// What the caller tells the activity log about its call.
struct ActivityContext {
  AppHandle* app = nullptr; // appends the row; outlives the call
  activity::ActivityReason reason = activity::ActivityReason::Unknown;
  std::optional<std::string> meeting_id;
  activity::ActivityClock clock{}; // monotonic time for the duration; tests pass a fake
};

struct LlmCallActivity {
  activity::CompletionActivity guard;
  // Where a local call's stream leaves its timing figures; the guard reads them.
  std::shared_ptr<activity::TimingsSlot> timings;
};

// The row as far as it is known before the request: kind "llm", the
// caller's reason and meeting, label = profile name, start = now, input size
// in characters of both texts, the kind's provider label and data flow, and
// `model`. Nothing is written until the guard is closed (or dropped, which
// records a cancellation).
LlmCallActivity open_llm_activity(const ActivityContext& context,
                                  const settings::LlmProfile& profile, std::string_view system,
                                  std::string_view user, std::optional<std::string> model);

} // namespace vorma::app::llm
