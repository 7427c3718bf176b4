// Suggestions raised from lines no rule could attribute, and the recording
// disclosure reminder: the known voice the bank hears ("maybe"), the one
// participant of a channel without a voice reference ("inferred"), and the
// card that reminds the user to say the meeting is recorded once the other
// party first speaks.
//
//   infer_unaccounted_speaker(app, UnaccountedLine{...});
//   start_disclosure_nudge(app, session->generation);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::session {
class SessionRegistry;
struct SessionState;
} // namespace vorma::app::session
namespace vorma::app::speaker {
struct RosterEntry;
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

// A line counts for the unaccounted-for rule with this many words or more...
inline constexpr std::uint64_t kUnaccountedMinWords = 4;
// ...an end time, and at least this many seconds.
inline constexpr double kUnaccountedMinSeconds = 7.0;

// For a committed line that got no speaker and no automatic addition: when
// exactly one participant of the line's channel has no voice reference, that
// participant's roster entry gains "inferred" evidence and is suggested.
void infer_unaccounted_speaker(AppHandle& app, const UnaccountedLine& line);

// Emits `speaker:candidate_suggested`: the entry as the roster serialises it
// with `meetingId` added. A failed emission is dropped.
void emit_candidate_suggested(AppHandle& app, std::string_view meeting_id,
                              const speaker::RosterEntry& entry);

// Starts `disclosure_nudge_task` as a task on the app's runtime.
// `generation` is the session generation (`SessionState::generation`) of the
// recording whose other party just spoke.
void start_disclosure_nudge(AppHandle& app, std::uint64_t generation);

// Shows the "recording.disclosure" card while the recording of `generation`
// is live; when it is not shown, re-arms the nudge of that same recording.
void disclosure_nudge_task(AppHandle& app, std::uint64_t generation);

// The session's assistant binding: the meeting and its workspace choice.
struct AssistantBinding {
  std::optional<std::string> meeting_id;
  std::optional<std::string> workspace_id; // "none": no assistant
  bool operator==(const AssistantBinding&) const = default;
};

// A copy of the binding; the caller holds the session lock.
AssistantBinding assistant_binding(const session::SessionState& session);

// None when the binding names no meeting or another; true when it names this
// meeting with the workspace "none"; false with any other workspace or none.
std::optional<bool> assistant_binding_state(session::SessionRegistry& sessions,
                                            std::string_view meeting_id);

} // namespace vorma::app::engine
