// Suggestions raised from lines no rule could attribute, and the recording
// disclosure reminder: the known voice the bank hears ("maybe"), the one
// participant of a channel without a voice reference ("inferred"), and the
// card that reminds the user to say the meeting is recorded once the other
// party first speaks.
//
//   infer_unaccounted_speaker(app, UnaccountedLine{...});
//   start_disclosure_nudge(app, nudge_context);
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::session {
class SessionRegistry;
}

namespace vorma::app::engine {

struct UnaccountedLine {
  std::string_view source;
  std::string_view meeting_id;
  std::string_view utterance_id;
  std::string_view text;
  bool has_end_time = false;
  double duration = 0;
};

// For a committed line that got no speaker and no automatic addition.
void infer_unaccounted_speaker(AppHandle& app, const UnaccountedLine& line);

// Starts the disclosure-nudge task for the recording of `generation`.
void start_disclosure_nudge(AppHandle& app, std::uint64_t generation);

// None when the binding names no meeting or another; true when it names this
// meeting with the workspace "none"; false with any other workspace or none.
std::optional<bool> assistant_binding_state(session::SessionRegistry& sessions,
                                            std::string_view meeting_id);

} // namespace vorma::app::engine
