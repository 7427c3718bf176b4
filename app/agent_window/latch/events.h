// What the latch tells the bubble (the window "agent", and only it):
// "agent:latch" with the seconds left and whether a request is being taken,
// or null once the latch closed; and "agent:error" with a text the user
// should see, such as an admission's refusal.
//
//   emit_agent_latch(app, LatchShown{60, false});   // {"seconds":60,"taking":false}
//   emit_agent_latch(app, std::nullopt);            // null
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct LatchShown {
  std::uint32_t seconds = 0;
  bool taking = false;
  bool operator==(const LatchShown&) const = default;
};

// A failure is logged ("Failed to emit agent latch state: {}"), never returned.
void emit_agent_latch(AppHandle& app, std::optional<LatchShown> shown);

// The text as a JSON string; the shell's failure is returned. A bubble that
// does not exist hears nothing and nothing fails.
Status emit_agent_error(AppHandle& app, std::string message);

} // namespace vorma::app::agent_window
